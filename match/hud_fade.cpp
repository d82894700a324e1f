/*
 * Each frame, the characters' world positions are turned into rectangles on the logical screen,
 * and every shown widget's opacity moves one step according to whether a rectangle overlaps it.
 * LateUpdate drives this: CharacterBoxes projects, AnyBehind tests and StepOpacity gives the new
 * value. The only memory of a fade is the widget's own opacity, so one that is interrupted turns
 * back from where it stands.
 */
#include "match/hud_fade.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "base/text.h"
#include "platform/core/engine.h"
#include "platform/render/sprite.h"
#include "platform/ui/canvas.h"
#include "player/player.h"
#include "player/roster.h"

namespace rumble {

namespace {
// The widest a character of a name's bold font is, for its size: the renderer measures the
// line, the simulation only needs to know what it may cover.
constexpr float kGlyphWidth = 0.7f;
}  // namespace

float StepOpacity(float opacity, bool behind, float dt, const FadeRule& rule) {
  const float target = behind ? rule.behindOpacity : 1.0f;
  // A zero duration jumps straight to the target and keeps the division below from dividing by
  // zero.
  if (rule.seconds <= 0) return target;
  // With the default rule a frame of 0.03 s moves 0.7 * 0.03 / 0.15 = 0.14, so 1 reaches 0.3 in
  // five frames.
  const float step = (1.0f - rule.behindOpacity) * dt / rule.seconds;
  if (opacity < target) return std::min(target, opacity + step);
  return std::max(target, opacity - step);
}

bool AnyBehind(const ScreenRect& widget, const std::vector<ScreenRect>& boxes) {
  for (const ScreenRect& b : boxes) {
    if (b.min.x < widget.max.x && widget.min.x < b.max.x && b.min.y < widget.max.y && widget.min.y < b.max.y) return true;
  }
  return false;
}

void HudFade::Awake() { assert(roster && "the HUD's fade is handed the roster"); }

std::vector<ScreenRect> HudFade::CharacterBoxes() const {
  std::vector<ScreenRect> boxes;
  const Camera* camera = GetComponent<Camera>();
  // Without a usable view there are no boxes, so faded widgets return to full opacity.
  if (!camera || camera->orthographicSize <= 0) return boxes;
  const Vec2 screen{Canvas::kWidth, Canvas::kHeight};
  const Vec2 centre = gameObject().position().xy();
  // The orthographic size is half the view's height in world units.
  const float ppu = screen.y / (2 * camera->orthographicSize);
  auto toScreen = [&](Vec2 w) { return Vec2{screen.x * 0.5f + (w.x - centre.x) * ppu, screen.y * 0.5f - (w.y - centre.y) * ppu}; };
  for (const NetworkPlayer& entry : roster->players) {
    const Player* p = entry.player.get();
    if (!p || !p->gameObject().activeInHierarchy()) continue;
    const GameObject& obj = p->gameObject();
    const Vec2 at = obj.position().xy();
    Vec2 half{0.5f, 0.5f};
    if (const SpriteRenderer* sr = obj.GetComponent<SpriteRenderer>()) {
      // A mirrored character has a negative scale, which would otherwise swap the box's edges and
      // defeat the overlap test.
      const Vec3 scale = obj.lossyScale();
      half = {sr->size.x * std::abs(scale.x) * 0.5f, sr->size.y * std::abs(scale.y) * 0.5f};
    }
    // World y grows upward and screen y downward, so the world's top left corner becomes the box's
    // minimum.
    const Vec2 a = toScreen({at.x - half.x, at.y + half.y}), b = toScreen({at.x + half.x, at.y - half.y});
    ScreenRect box{a, b};
    // Its name rides above it at a fixed size on the screen, often wider than the character.
    if (const WorldLabel* name = obj.GetComponent<WorldLabel>(); name && name->visible && !name->text.empty()) {
      const Vec2 n = toScreen(at + name->offset);
      // Ten characters at size 20 reach 0.7 * 20 * 10 * 0.5 = 70 pixels to each side.
      const float halfWidth = kGlyphWidth * name->pixelSize * static_cast<float>(text::Utf8Length(name->text)) * 0.5f;
      box.min = {std::min(box.min.x, n.x - halfWidth), std::min(box.min.y, n.y - name->pixelSize * 0.5f)};
      box.max.x = std::max(box.max.x, n.x + halfWidth);
    }
    boxes.push_back(box);
  }
  return boxes;
}

void HudFade::LateUpdate() {
  const std::vector<ScreenRect> boxes = CharacterBoxes();
  const float dt = engine().DeltaTime();
  for (const Ref<Widget>& ref : widgets) {
    Widget* w = ref.get();
    if (!w || !w->shown()) continue;
    w->opacity = StepOpacity(w->opacity, AnyBehind(w->screenRect(), boxes), dt, rule);
  }
}

}  // namespace rumble
