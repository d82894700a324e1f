/*
 * Loads the catalogues once, then draws an engine's scene in a fixed back-to-front order. The
 * constructor builds the two caches before the passes that borrow them, and the destructor takes
 * them down in reverse. DrawFrame fixes the camera view, clears the target, has the world pass
 * draw backdrop and scene, and puts the widgets on top. The view and counts it stores describe
 * that frame until the next call.
 */
#include "platform/render/renderer.h"

#include <SDL.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "platform/core/engine.h"
#include "platform/render/paint.h"
#include "platform/render/text.h"
#include "platform/render/texture_cache.h"
#include "platform/render/widget_pass.h"
#include "platform/render/world_pass.h"
#include "platform/resources/resources.h"
#include "platform/ui/canvas.h"

namespace rumble {

namespace {

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file gives nullopt but an empty one gives an empty string, so the constructor can
  // report absence separately.
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

Renderer::Renderer(SDL_Renderer* target, RendererSettings settings) : target_(target), settings_(std::move(settings)) {
  if (settings_.assetsDir.empty()) settings_.assetsDir = DefaultAssetsDir();
  const std::string spriteDir = settings_.assetsDir + "/Sprites";
  // A missing catalogue is logged, and construction carries on without it.
  if (auto text = ReadFile(spriteDir + "/sprites.json")) sprites_.Parse(*text, settings_.log);
  else if (settings_.log) settings_.log->Error("No sprite catalogue in {}; sprites are drawn as plain rectangles", spriteDir);
  if (auto text = ReadFile(spriteDir + "/particles.json")) particles_.Parse(*text, settings_.log);
  else if (settings_.log) settings_.log->Error("No particle catalogue in {}; effects are not drawn", spriteDir);
  textures_ = std::make_unique<TextureCache>(target_, sprites_, spriteDir, settings_.log);
  text_ = std::make_unique<TextCache>(target_, FindFontDir(settings_.assetsDir), settings_.log);
  world_ = std::make_unique<WorldPass>(target_, *textures_, *text_, sprites_, particles_);
  widgets_ = std::make_unique<WidgetPass>(target_, *textures_, *text_);
}

Renderer::~Renderer() {
  // The passes hold references into the caches; the caches go before the target does.
  widgets_.reset();
  world_.reset();
  text_.reset();
  textures_.reset();
}

void Renderer::DrawFrame(Engine& engine) {
  ++frame_;
  // Reset first, so the widget count stays 0 when the UI is switched off.
  stats_ = {};
  Color background;
  view_ = CameraView::Of(engine, &background);
  int w = 0, h = 0;
  SDL_RenderGetLogicalSize(target_, &w, &h);
  // SDL reports 0 by 0 when no logical size is set; the real output size then stands in.
  if (w <= 0 || h <= 0) SDL_GetRendererOutputSize(target_, &w, &h);
  view_.screen = {static_cast<float>(w), static_cast<float>(h)};

  const SDL_Color bg = paint::ToSdl(background);
  // Alpha is forced to 255, so the background's own alpha has no effect on the clear.
  SDL_SetRenderDrawColor(target_, bg.r, bg.g, bg.b, 255);
  SDL_RenderClear(target_);
  world_->DrawBackdrop(settings_.backdrop, view_, engine.Now());
  const WorldPass::Counts counts = world_->Draw(engine, view_, frame_);
  stats_.sprites = counts.sprites;
  stats_.particles = counts.particles;
  if (settings_.drawUi) {
    for (Widget* widget : engine.ui().ShownWidgets()) {
      widgets_->Draw(*widget, engine.Now());
      ++stats_.widgets;
    }
  }
}

}  // namespace rumble
