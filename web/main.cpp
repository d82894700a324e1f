// The game in a browser page. `?mode=practice` plays against bots with the room service in
// the page; otherwise the menus go online: the room server over a WebSocket, the web
// backend over the page's fetch. The browser drives the frames (requestAnimationFrame);
// nothing here blocks.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "app/content.h"
#include "app/game_client.h"
#include "app/local_match.h"
#include "platform/audio/openal_audio.h"
#include "platform/core/engine.h"
#include "platform/core/random.h"
#include "platform/input/input.h"
#include "platform/render/window.h"
#include "platform/resources/resources.h"
#include "platform/ui/widgets.h"
#include "web/ads_trial.h"
#include "web/page.h"

namespace rumble::web {
namespace {

// Everything a running page holds between frames.
struct Page {
  PageSettings settings;
  std::unique_ptr<app::LocalMatch> practice;
  Engine* engine = nullptr;  // the person's: the practice host, or the online client
  GameWindow* window = nullptr;
  double lastFrame = 0;
  bool firstFrameTold = false;
  Ref<Text> againPrompt;
};

// Tells the page that the game has drawn (its loading notice goes; tests wait for this).
EM_JS(void, TellFirstFrame, (), {
  if (typeof Module.onFirstFrame === "function") Module.onFirstFrame();
});

void ShowAgainPrompt(Page& page) {
  if (page.againPrompt && page.againPrompt->gameObject().activeInHierarchy()) return;
  GameObject& o = page.engine->CreateObject("AfterMatchPrompt");
  auto& t = o.AddComponent<Text>();
  t.text = "Enter: another match";
  t.size = {1100, 80};
  t.fontSize = 40;
  t.bold = true;
  page.againPrompt = Ref<Text>(&t);
}

void Frame(void* arg) {
  Page& page = *static_cast<Page*>(arg);
  const double now = emscripten_get_now() / 1000.0;
  const float dt = std::clamp(static_cast<float>(now - page.lastFrame), 0.001f, 0.05f);
  page.lastFrame = now;
  if (page.practice) {
    page.practice->Step(dt);
    Engine& me = *page.engine;
    if (me.sceneName() == "Menu" && !me.sceneLoadPending()) {
      Engine::Scope scope(me);
      ShowAgainPrompt(page);
      if (me.input().GetKeyDown(Key::Enter)) page.practice->StartAgain();
    }
  } else {
    page.engine->Step(dt);
  }
  if (!page.firstFrameTold) {
    page.firstFrameTold = true;
    TellFirstFrame();
  }
}

bool OpenWindow(Page& page) {
  Engine& e = *page.engine;
  Engine::Scope scope(e);
  WindowSettings ws;
  ws.backdrop = app::LoadBackdrop(e);
  page.window = GameWindow::Open(e, ws);
  if (!page.window) {
    std::fprintf(stderr, "rumble: the page cannot draw (no WebGL?)\n");
    return false;
  }
  // Web Audio: the browser lets it sound after the first tap or key.
  e.SetAudio(MakeAudio(e.resources().root(), &e.log()));
  return true;
}

bool StartPractice(Page& page) {
  app::LocalMatchOptions o;
  o.participants = 4;
  o.seed = RandomSeed();
  o.hostInput = std::make_shared<ScriptedInput>();  // replaced by the window's keys
  o.hostMobileControls = page.settings.touch;
  // No backend of its own in the page: practice is played without accounts.
  page.practice = std::make_unique<app::LocalMatch>(o);
  page.engine = &page.practice->host();
  if (!OpenWindow(page)) return false;
  if (!page.practice->Start(1.0f / 60)) {
    std::fprintf(stderr, "rumble: the practice match could not start: %s\n", page.practice->failure().c_str());
    return false;
  }
  return true;
}

}  // namespace
}  // namespace rumble::web

int main() {
  using namespace rumble::web;
  auto* page = new Page();  // lives as long as the page
  page->settings = ReadPageSettings();
  if (page->settings.mode == "ads") {
    page->engine = StartAdsTrial({page->settings.backend, "", std::chrono::seconds(3), true}).release();
    if (!page->engine) return 1;
  } else if (!StartPractice(*page)) {
    return 1;
  }
  page->lastFrame = emscripten_get_now() / 1000.0;
  emscripten_set_main_loop_arg(Frame, page, 0, false);
  return 0;
}
