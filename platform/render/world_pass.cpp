/*
 * Draws the game world behind the UI: first the backdrop's layers, then the scene's sprites,
 * particle effects and labels. Draw collects the visible components into one list, sorts it from
 * back to front, lets LayOutLabels find places for labels that must not overlap, and then paints
 * item by item. Positions go through the camera view from world units to logical pixels. Between
 * frames anims_ keeps each animated object's clock, while labelAt_ and scratch_ are refilled as
 * needed. Textures are shared, so a changed blend mode is put back after use.
 */
#include "platform/render/world_pass.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/core/engine.h"
#include "platform/render/backdrop.h"
#include "platform/render/label_layout.h"
#include "platform/render/paint.h"
#include "platform/render/sprite.h"
#include "platform/render/sprite_catalog.h"
#include "platform/render/text.h"

namespace rumble {

using paint::FillRect;
using paint::Snap;
using paint::Tint;
using paint::ToSdl;

namespace {

// Effects draw in front of the world's sprites, behind the UI.
constexpr int kParticleOrder = 1000;

}  // namespace

// One thing to draw in the sorted list. Which pointer is set tells Draw which painter to call.
struct WorldPass::Item {
  int order;
  size_t sequence;
  GameObject* object;
  const SpriteRenderer* sprite;   // one of the three is set
  const ParticleEffect* effect;
  const WorldLabel* label;
};

WorldPass::WorldPass(SDL_Renderer* target, TextureCache& textures, TextCache& text, const SpriteCatalog& sprites,
                     const ParticleCatalog& particles)
    : target_(target), textures_(textures), text_(text), sprites_(sprites), particles_(particles) {}

// --- the backdrop -------------------------------------------------------------

void WorldPass::DrawBackdrop(const Backdrop& backdrop, const CameraView& view, float now) {
  // Layers are painted in list order, so later ones cover earlier ones.
  for (const BackdropLayer& layer : backdrop.layers) {
    switch (layer.kind) {
      case BackdropLayer::Kind::Cover: {
        const TextureCache::Sprite s = textures_.Get(layer.sprite);
        if (!s.texture) break;
        // A cover hides everything behind it: copying beats blending.
        Tint(s.texture, layer.tint);
        // The texture is shared through the cache, so blending is switched back on right after the
        // copy. With no rectangles given, the picture fills the whole logical screen and ignores
        // the camera.
        SDL_SetTextureBlendMode(s.texture, SDL_BLENDMODE_NONE);
        SDL_RenderCopy(target_, s.texture, nullptr, nullptr);
        SDL_SetTextureBlendMode(s.texture, SDL_BLENDMODE_BLEND);
        break;
      }
      case BackdropLayer::Kind::Band: DrawBand(layer, view); break;
      case BackdropLayer::Kind::Pieces: DrawPieces(layer, view, now); break;
    }
  }
}

void WorldPass::DrawBand(const BackdropLayer& layer, const CameraView& view) {
  const TextureCache::Sprite s = textures_.Get(layer.sprite);
  if (!s.texture || !s.info) return;
  const float W = view.screen.x, H = view.screen.y, ppu = view.PixelsPerUnit();
  // One picture spans the screen's width; copies side by side cover any camera position.
  const float width = W;
  // The height follows from the width, which keeps the picture's proportions.
  const float h = static_cast<float>(s.info->height) * width / static_cast<float>(s.info->width);
  // fmod keeps the sign of its first argument, so a camera left of the origin gives a positive
  // offset and a gap at the left edge; one width less closes it. On a screen 1280 wide, 65 becomes
  // -1215, and copies at -1215 and 65 cover it.
  float offset = std::fmod(-view.center.x * ppu * layer.parallax.x, width);
  if (offset > 0) offset -= width;
  // layer.bottom is the gap below the band in pixels. A rising camera pushes the band down, since
  // screen y grows downward.
  const float bottom = H - layer.bottom + view.center.y * ppu * layer.parallax.y;
  Tint(s.texture, layer.tint);
  for (float x = offset; x < W; x += width) {
    const SDL_Rect r = Snap(x, bottom - h, width, h);
    SDL_RenderCopy(target_, s.texture, nullptr, &r);
  }
}

void WorldPass::DrawPieces(const BackdropLayer& layer, const CameraView& view, float now) {
  const float W = view.screen.x, H = view.screen.y, ppu = view.PixelsPerUnit();
  // Pieces travel round a strip wider than the screen by the wrap on each side.
  const float strip = W + 2 * layer.wrap;
  for (const BackdropPiece& piece : layer.pieces) {
    const TextureCache::Sprite s = textures_.Get(piece.sprite);
    if (!s.texture || !s.info) continue;
    // Adding the wrap before the remainder and taking it off afterwards keeps x between -wrap and
    // W + wrap. With W 1280 and wrap 200 the strip is 1680, so a still piece at 1500 gives 1700,
    // then 20, and lands at -180. The jump stays out of sight as long as the wrap is wide enough
    // to hide the picture.
    float x = std::fmod(piece.at.x + layer.wrap + now * piece.drift - view.center.x * ppu * layer.parallax.x, strip);
    if (x < 0) x += strip;
    x -= layer.wrap;
    // Pieces hung from the top measure their height downward from that edge, the others upward
    // from the bottom.
    const float base = layer.from == BackdropLayer::Edge::Top ? piece.at.y : H - piece.at.y;
    const float y = base + view.center.y * ppu * layer.parallax.y;
    const float w = static_cast<float>(s.info->width), h = static_cast<float>(s.info->height);
    Tint(s.texture, layer.tint);
    const SDL_Rect r = Snap(x - w * layer.pivot.x, y - h * layer.pivot.y, w, h);
    SDL_RenderCopy(target_, s.texture, nullptr, &r);
  }
}

// --- the world ------------------------------------------------------------------

WorldPass::Counts WorldPass::Draw(Engine& engine, const CameraView& view, uint64_t frame) {
  // Gathers pointers into live objects, so the list is good for this call only.
  std::vector<Item> items;
  items.reserve(engine.objects().size());
  size_t seq = 0;
  for (auto& holder : engine.objects()) {
    GameObject* obj = holder.get();
    // Objects already marked for destruction are left out, even though they are still in the
    // engine's list.
    if (!obj->activeInHierarchy() || obj->destroyRequested()) continue;
    for (auto& c : obj->components()) {
      if (!c->enabled()) continue;
      if (auto* sr = dynamic_cast<const SpriteRenderer*>(c.get())) {
        if (sr->visible) items.push_back({sr->sortingOrder, seq++, obj, sr, nullptr, nullptr});
      } else if (auto* fx = dynamic_cast<const ParticleEffect*>(c.get())) {
        items.push_back({kParticleOrder, seq++, obj, nullptr, fx, nullptr});
      } else if (auto* label = dynamic_cast<const WorldLabel*>(c.get())) {
        if (label->visible && !label->text.empty()) items.push_back({label->sortingOrder, seq++, obj, nullptr, nullptr, label});
      }
    }
  }
  // std::sort may reorder equals, so the gathering sequence breaks ties. Without it, sprites of
  // the same order could swap places between frames and flicker.
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    return a.order != b.order ? a.order < b.order : a.sequence < b.sequence;
  });

  // Must come after the sort, because the places are stored by index in the sorted list and looked
  // up by that index below.
  LayOutLabels(items, view);
  Counts counts;
  const float now = engine.Now();
  for (size_t i = 0; i < items.size(); ++i) {
    const Item& item = items[i];
    if (item.effect) counts.particles += DrawEffect(item, view, now);
    else if (item.label) counts.sprites += DrawLabel(item, i, view);
    else counts.sprites += DrawSprite(item, view, now, frame);
  }
  // Forget animation clocks of objects that are gone.
  std::erase_if(anims_, [&](const auto& kv) { return kv.second.seen + 2 < frame; });
  return counts;
}

int WorldPass::DrawEffect(const Item& item, const CameraView& view, float now) {
  const ParticleEffectInfo* info = particles_.Find(item.effect->effect);
  if (!info) return 0;
  const Vec3 pos = item.object->position();
  const float ppu = view.PixelsPerUnit();
  const float W = view.screen.x, H = view.screen.y;
  scratch_.clear();
  // The particles are worked out afresh from the effect's age and the object's id. No particle
  // state is kept here between frames, which is why the scratch list is emptied first.
  SimulateParticles(*info, item.object->id(), now - item.effect->startedAt(), scratch_);
  const TextureCache::Sprite tex = textures_.Get(info->texture);
  const bool glow = tex.info && tex.info->glow;
  // Glowing textures add their light to what lies behind them; the normal blend comes back after
  // the loop.
  if (tex.texture) SDL_SetTextureBlendMode(tex.texture, glow ? SDL_BLENDMODE_ADD : SDL_BLENDMODE_BLEND);
  int drawn = 0;
  for (const Particle& p : scratch_) {
    const Vec2 s = view.WorldToScreen(pos.xy() + p.offset);
    const float size = p.size * ppu;
    if (size < 0.5f || p.color.a <= 0.01f) continue;
    // The margin is a full particle size. A square turned by 45 degrees reaches about 0.71 of its
    // size from the centre, so nothing still visible is skipped.
    if (s.x < -size || s.y < -size || s.x > W + size || s.y > H + size) continue;
    if (tex.texture) {
      Tint(tex.texture, p.color);
      const SDL_FRect r{s.x - size * 0.5f, s.y - size * 0.5f, size, size};
      // World angles turn anticlockwise with y up, while SDL turns clockwise, hence the minus
      // sign.
      SDL_RenderCopyExF(target_, tex.texture, nullptr, &r, -p.rotation, nullptr, SDL_FLIP_NONE);
    } else {
      FillRect(target_, s.x - size * 0.5f, s.y - size * 0.5f, size, size, p.color);
    }
    ++drawn;
  }
  if (tex.texture) SDL_SetTextureBlendMode(tex.texture, SDL_BLENDMODE_BLEND);
  return drawn;
}

bool WorldPass::DrawSprite(const Item& item, const CameraView& view, float now, uint64_t frame) {
  const SpriteRenderer& sr = *item.sprite;
  Color tint = sr.color;
  tint.a *= sr.opacity;
  std::string_view name = sr.sprite;
  if (auto* anim = item.object->GetComponent<Animator>(); anim && !anim->animationSet.empty()) {
    const int state = anim->GetInteger("State");
    AnimTrack& track = anims_[item.object->id()];
    // A new track, another animation set or another state restarts the clock, so an animation
    // begins at its first frame and not partway through.
    if (track.seen == 0 || track.look != anim->animationSet || track.state != state) {
      track.look = anim->animationSet;
      track.state = state;
      track.since = now;
    }
    // Marked before the off-screen tests below, so an animation keeps its time while out of view.
    // Draw forgets a track when seen + 2 is below the current frame: one last seen in frame 10
    // goes in frame 13. If no animation frame is found, the sprite's own picture stays.
    track.seen = frame;
    if (const AnimationInfo* a = sprites_.LookAnimation(anim->animationSet, state))
      if (const std::string* f = a->FrameAt(now - track.since)) name = *f;
  }
  const float ppu = view.PixelsPerUnit();
  const float W = view.screen.x, H = view.screen.y;
  const Vec3 pos = item.object->position();
  const Vec3 scale = item.object->lossyScale();
  // A negative scale means mirroring, handled by the flips below, so only its size counts here.
  const float w = sr.size.x * std::abs(scale.x) * ppu, h = sr.size.y * std::abs(scale.y) * ppu;
  if (w < 0.5f || h < 0.5f) return false;
  const Vec2 s = view.WorldToScreen(pos.xy());
  const float reach = std::max(w, h);
  // s is the pivot's position, not the middle of the picture. The margin of the longer side keeps
  // an unturned sprite whose pivot has left the screen while its body is still showing. The
  // texture is fetched only after this test.
  if (s.x < -reach || s.y < -reach || s.x > W + reach || s.y > H + reach) return false;
  const TextureCache::Sprite l = textures_.Get(name);
  const Vec2 pivot = l.info ? l.info->pivot : Vec2{0.5f, 0.5f};
  const bool flipX = scale.x < 0, flipY = scale.y < 0;
  // Mirroring moves the pivot to the other side of the picture. With pivot 0.25 and a width of 100
  // it lies 25 from the left, or 75 when flipped, so the object stays on the same spot as it turns
  // round.
  const float px = (flipX ? 1 - pivot.x : pivot.x) * w, py = (flipY ? 1 - pivot.y : pivot.y) * h;
  const float angle = -item.object->rotation();
  if (!l.texture) {
    if (angle == 0) {
      FillRect(target_, s.x - px, s.y - py, w, h, tint);
      return true;
    }
    // A turned plain rectangle: two triangles around the pivot.
    const float rad = angle * std::numbers::pi_v<float> / 180, cs = std::cos(rad), sn = std::sin(rad);
    const SDL_Color c = ToSdl(tint);
    SDL_Vertex v[4];
    // Corners relative to the pivot, in order round the rectangle; each is rotated and then moved
    // to the pivot's screen position. The two triangles share the diagonal from corner 0 to corner
    // 2.
    const float xs[4] = {-px, w - px, w - px, -px}, ys[4] = {-py, -py, h - py, h - py};
    for (int i = 0; i < 4; ++i)
      v[i] = {{s.x + xs[i] * cs - ys[i] * sn, s.y + xs[i] * sn + ys[i] * cs}, c, {0, 0}};
    const int idx[6] = {0, 1, 2, 0, 2, 3};
    SDL_RenderGeometry(target_, nullptr, v, 4, idx, 6);
    return true;
  }
  // Upright sprites can use a copy prepared for the exact pixel size, already mirrored if asked.
  if (angle == 0 && !flipY) {
    const SDL_Rect r = Snap(s.x - px, s.y - py, w, h);
    SDL_Texture* tex = textures_.Sized(l, r.w, r.h, flipX);
    // Plain SDL_RenderCopy cannot mirror, so a flipped sprite without a prepared copy goes on to
    // the general path below. An unflipped one just uses the original texture.
    if (tex || !flipX) {
      if (!tex) tex = l.texture;
      Tint(tex, tint);
      SDL_RenderCopy(target_, tex, nullptr, &r);
      return true;
    }
  }
  Tint(l.texture, tint);
  const SDL_FRect r{s.x - px, s.y - py, w, h};
  // SDL takes the turning point relative to the target rectangle, so the picture rotates about its
  // pivot and not its middle.
  const SDL_FPoint centre{px, py};
  const int flip = (flipX ? SDL_FLIP_HORIZONTAL : 0) | (flipY ? SDL_FLIP_VERTICAL : 0);
  SDL_RenderCopyExF(target_, l.texture, nullptr, &r, angle, &centre, static_cast<SDL_RendererFlip>(flip));
  return true;
}

void WorldPass::LayOutLabels(const std::vector<Item>& items, const CameraView& view) {
  // Cleared first, so places from the last frame cannot be applied to a list whose indices have
  // changed.
  labelAt_.clear();
  std::vector<LabelSlot> slots;
  std::vector<size_t> of;
  for (size_t i = 0; i < items.size(); ++i) {
    const WorldLabel* label = items[i].label;
    if (!label || !label->keepApart) continue;
    // The size is in logical pixels and does not depend on the camera, so zooming moves labels but
    // leaves their letters as they are.
    const TextLine* line = text_.Get(label->text, static_cast<int>(std::lround(label->pixelSize)), label->bold);
    if (!line) continue;
    const Vec2 s = view.WorldToScreen(items[i].object->position().xy() + label->offset);
    const Vec2 size{static_cast<float>(line->width), static_cast<float>(line->height)};
    // Lines off the screen (a dead character waiting out of sight) push nothing around.
    if (s.x < -size.x || s.y < -size.y || s.x > view.screen.x + size.x || s.y > view.screen.y + size.y) continue;
    // The outline is part of what a reader sees of the line.
    const float outline = 2.0f * static_cast<float>(line->outlineWidth);
    slots.push_back({s, {size.x + outline, size.y + outline}});
    of.push_back(i);
  }
  // A single label has nothing to avoid, so it keeps its natural place through the fallback in
  // DrawLabel.
  if (slots.size() < 2) return;
  // The qualifier is needed because this method has the same name and would hide the free
  // function. Results come back in slot order, and of turns them into item indices.
  const std::vector<Vec2> at = rumble::LayOutLabels(slots);
  for (size_t k = 0; k < of.size(); ++k) labelAt_[of[k]] = at[k];
}

bool WorldPass::DrawLabel(const Item& item, size_t index, const CameraView& view) {
  const WorldLabel& label = *item.label;
  const TextLine* line = text_.Get(label.text, static_cast<int>(std::lround(label.pixelSize)), label.bold);
  if (!line) return false;
  const auto placed = labelAt_.find(index);
  // Labels without a stored place, such as those not kept apart, sit at the object's position plus
  // their offset in world units.
  const Vec2 s = placed != labelAt_.end() ? placed->second : view.WorldToScreen(item.object->position().xy() + label.offset);
  const float w = static_cast<float>(line->width), h = static_cast<float>(line->height);
  if (s.x < -w || s.y < -h || s.x > view.screen.x + w || s.y > view.screen.y + h) return false;
  // s is the middle of the line, as it was for the slots, so half the size is taken off to reach
  // the top left corner.
  PaintTextLine(target_, *line, s.x - w * 0.5f, s.y - h * 0.5f, label.color);
  return true;
}

}  // namespace rumble
