#include "platform/render/renderer.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>

#include "platform/core/engine.h"
#include "platform/render/sprite.h"
#include "platform/render/text.h"
#include "platform/resources/resources.h"
#include "platform/ui/canvas.h"
#include "platform/ui/widgets.h"

namespace rumble {

namespace {

// Effects draw in front of the world's sprites, behind the UI.
constexpr int kParticleOrder = 1000;

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

Uint8 Byte(float v) { return static_cast<Uint8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }
SDL_Color ToSdl(Color c) { return {Byte(c.r), Byte(c.g), Byte(c.b), Byte(c.a)}; }
Color Times(Color a, Color b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

void Tint(SDL_Texture* t, Color c) {
  SDL_SetTextureColorMod(t, Byte(c.r), Byte(c.g), Byte(c.b));
  SDL_SetTextureAlphaMod(t, Byte(c.a));
}

// Snapping both edges keeps neighbouring tiles seamless at any zoom.
SDL_Rect Snap(float x, float y, float w, float h) {
  const int x0 = static_cast<int>(std::lround(x)), y0 = static_cast<int>(std::lround(y));
  return {x0, y0, static_cast<int>(std::lround(x + w)) - x0, static_cast<int>(std::lround(y + h)) - y0};
}

}  // namespace

struct Renderer::WorldItem {
  int order;
  size_t sequence;
  GameObject* object;
  const SpriteRenderer* sprite;   // one of the two is set
  const ParticleEffect* effect;
};

Renderer::Renderer(SDL_Renderer* target, RendererSettings settings) : target_(target), settings_(std::move(settings)) {
  if (settings_.assetsDir.empty()) settings_.assetsDir = DefaultAssetsDir();
  spriteDir_ = settings_.assetsDir + "/Sprites";
  if (auto text = ReadFile(spriteDir_ + "/sprites.json")) sprites_.Parse(*text, settings_.log);
  else if (settings_.log) settings_.log->Error("No sprite catalogue in {}; sprites are drawn as plain rectangles", spriteDir_);
  if (auto text = ReadFile(spriteDir_ + "/particles.json")) particles_.Parse(*text, settings_.log);
  else if (settings_.log) settings_.log->Error("No particle catalogue in {}; effects are not drawn", spriteDir_);
  text_ = std::make_unique<TextCache>(target_, FindFontDir(settings_.assetsDir), settings_.log);
  SDL_RendererInfo info;
  software_ = SDL_GetRendererInfo(target_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
}

Renderer::~Renderer() {
  text_.reset();
  for (auto& [key, t] : sized_) if (t) SDL_DestroyTexture(t);
  for (auto& [file, p] : pictures_) {
    if (p.texture) SDL_DestroyTexture(p.texture);
    if (p.pixels) SDL_FreeSurface(p.pixels);
  }
}

Renderer::Loaded Renderer::Sprite(const std::string& name) {
  Loaded out;
  if (name.empty()) return out;
  out.info = sprites_.Find(name);
  if (!out.info) return out;
  auto it = pictures_.find(out.info->file);
  if (it == pictures_.end()) {
    Picture pic;
    const std::string path = spriteDir_ + "/" + out.info->file;
    if (SDL_Surface* s = Resources::IsSafePath(out.info->file) ? IMG_Load(path.c_str()) : nullptr) {
      pic.pixels = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
      SDL_FreeSurface(s);
    }
    if (pic.pixels) pic.texture = SDL_CreateTextureFromSurface(target_, pic.pixels);
    if (pic.texture) {
      SDL_SetTextureBlendMode(pic.texture, SDL_BLENDMODE_BLEND);
      // The characters, tiles and effects are pixel art: keep their pixels crisp.
      pic.smooth = out.info->file.rfind("Background/", 0) == 0 || out.info->file.rfind("HUD/", 0) == 0;
      SDL_SetTextureScaleMode(pic.texture, pic.smooth ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    } else if (settings_.log) {
      settings_.log->Error("Cannot load the sprite {} from {}: {}", name, path, IMG_GetError());
    }
    // Only the software target reads the pixels again.
    if (!software_ && pic.pixels) {
      SDL_FreeSurface(pic.pixels);
      pic.pixels = nullptr;
    }
    it = pictures_.emplace(out.info->file, pic).first;
  }
  out.picture = &it->second;
  out.texture = it->second.texture;
  return out;
}

SDL_Texture* Renderer::Sized(const Loaded& s, int w, int h, bool flipX) {
  if (!software_ || !s.picture || !s.picture->pixels || w <= 0 || h <= 0 || w > 4096 || h > 4096) return nullptr;
  SDL_Surface* src = s.picture->pixels;
  if (w == src->w && h == src->h && !flipX && !s.info->sliced()) return s.texture;
  std::string key = s.info->file;
  key += '|' + std::to_string(w) + 'x' + std::to_string(h) + (flipX ? "f" : "");
  if (auto it = sized_.find(key); it != sized_.end()) return it->second;
  if (sized_.size() >= 768) {
    for (auto& [k, t] : sized_) if (t) SDL_DestroyTexture(t);
    sized_.clear();
  }
  SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_Texture* tex = nullptr;
  if (out) {
    auto stretch = [&](SDL_Rect from, SDL_Rect to) {
      if (from.w <= 0 || from.h <= 0 || to.w <= 0 || to.h <= 0) return;
      if (s.picture->smooth) SDL_SoftStretchLinear(src, &from, out, &to);
      else SDL_SoftStretch(src, &from, out, &to);
    };
    if (s.info->sliced()) {
      const int l = s.info->slice[0], t = s.info->slice[1], r = s.info->slice[2], b = s.info->slice[3];
      const float k = std::min({1.0f, static_cast<float>(w) / static_cast<float>(std::max(1, l + r)),
                                static_cast<float>(h) / static_cast<float>(std::max(1, t + b))});
      const int L = static_cast<int>(std::lround(static_cast<float>(l) * k)), T = static_cast<int>(std::lround(static_cast<float>(t) * k));
      const int R = static_cast<int>(std::lround(static_cast<float>(r) * k)), B = static_cast<int>(std::lround(static_cast<float>(b) * k));
      const int sx[4] = {0, l, src->w - r, src->w}, sy[4] = {0, t, src->h - b, src->h};
      const int dx[4] = {0, L, w - R, w}, dy[4] = {0, T, h - B, h};
      for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
          stretch({sx[i], sy[j], sx[i + 1] - sx[i], sy[j + 1] - sy[j]}, {dx[i], dy[j], dx[i + 1] - dx[i], dy[j + 1] - dy[j]});
    } else {
      stretch({0, 0, src->w, src->h}, {0, 0, w, h});
    }
    if (flipX) {
      for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(out->pixels) + static_cast<size_t>(y) * static_cast<size_t>(out->pitch));
        std::reverse(row, row + w);
      }
    }
    tex = SDL_CreateTextureFromSurface(target_, out);
    SDL_FreeSurface(out);
    if (tex) SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
  }
  sized_[key] = tex;
  return tex;
}

void Renderer::FillRect(float x, float y, float w, float h, Color c) {
  if (c.a <= 0 || w <= 0 || h <= 0) return;
  const SDL_Color s = ToSdl(c);
  SDL_SetRenderDrawBlendMode(target_, c.a < 1 ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(target_, s.r, s.g, s.b, s.a);
  const SDL_Rect r = Snap(x, y, w, h);
  SDL_RenderFillRect(target_, &r);
}

void Renderer::DrawFrame(Engine& engine) {
  ++frame_;
  stats_ = {};
  Color background;
  view_ = CameraView::Of(engine, &background);
  int w = 0, h = 0;
  SDL_RenderGetLogicalSize(target_, &w, &h);
  if (w <= 0 || h <= 0) SDL_GetRendererOutputSize(target_, &w, &h);
  view_.screen = {static_cast<float>(w), static_cast<float>(h)};

  const SDL_Color bg = ToSdl(background);
  SDL_SetRenderDrawColor(target_, bg.r, bg.g, bg.b, 255);
  SDL_RenderClear(target_);
  if (settings_.backdrop) DrawBackdrop(engine.Now());
  DrawWorld(engine);
  if (settings_.drawUi) {
    for (Widget* widget : engine.ui().ShownWidgets()) {
      DrawWidget(engine, *widget);
      ++stats_.widgets;
    }
  }
  // Forget animation clocks of objects that are gone.
  std::erase_if(anims_, [&](const auto& kv) { return kv.second.seen + 2 < frame_; });
}

// --- the backdrop -------------------------------------------------------------

void Renderer::DrawBackdrop(float now) {
  const float W = view_.screen.x, H = view_.screen.y;
  const float ppu = view_.PixelsPerUnit();
  if (Loaded sky = Sprite("sky"); sky.texture) {
    // The sky covers everything behind it: copying beats blending.
    Tint(sky.texture, Color::White());
    SDL_SetTextureBlendMode(sky.texture, SDL_BLENDMODE_NONE);
    SDL_RenderCopy(target_, sky.texture, nullptr, nullptr);
    SDL_SetTextureBlendMode(sky.texture, SDL_BLENDMODE_BLEND);
  }
  // Far layers move less than the world when the camera moves: depth.
  auto layer = [&](const char* name, float parallax, float lift, float tileWidth) {
    Loaded l = Sprite(name);
    if (!l.texture || !l.info) return;
    const float h = static_cast<float>(l.info->height) * tileWidth / static_cast<float>(l.info->width);
    float offset = std::fmod(-view_.center.x * ppu * parallax, tileWidth);
    if (offset > 0) offset -= tileWidth;
    const float bottom = H + lift + view_.center.y * ppu * parallax * 0.5f;
    Tint(l.texture, Color::White());
    for (float x = offset; x < W; x += tileWidth) {
      const SDL_Rect r = Snap(x, bottom - h, tileWidth, h);
      SDL_RenderCopy(target_, l.texture, nullptr, &r);
    }
  };
  layer("hills_far", 0.08f, 0, W);
  // Clouds drift on their own and wrap around a strip wider than the screen.
  static constexpr struct { const char* sprite; float x, y, speed; } kClouds[] = {
      {"cloud_0", 120, 70, 9}, {"cloud_1", 620, 130, 6}, {"cloud_2", 1040, 50, 12}, {"cloud_0", 1500, 200, 7}};
  const float strip = W + 520;
  for (const auto& c : kClouds) {
    Loaded l = Sprite(c.sprite);
    if (!l.texture || !l.info) continue;
    float x = std::fmod(c.x + now * c.speed - view_.center.x * ppu * 0.04f, strip);
    if (x < 0) x += strip;
    x -= 260;
    Tint(l.texture, {1, 1, 1, 0.92f});
    const SDL_Rect r = Snap(x, c.y, static_cast<float>(l.info->width), static_cast<float>(l.info->height));
    SDL_RenderCopy(target_, l.texture, nullptr, &r);
  }
  layer("hills_near", 0.2f, 40, W);
  // A few trees stand on the near hills and scroll with them.
  static constexpr struct { const char* sprite; float x, rise; } kTrees[] = {
      {"tree_0", 150, 170}, {"tree_1", 470, 210}, {"tree_0", 880, 190}, {"tree_1", 1150, 160}};
  for (const auto& t : kTrees) {
    Loaded l = Sprite(t.sprite);
    if (!l.texture || !l.info) continue;
    float x = std::fmod(t.x - view_.center.x * ppu * 0.2f, W);
    if (x < -100) x += W;
    const float bottom = H + 40 - t.rise + view_.center.y * ppu * 0.1f;
    const float w = static_cast<float>(l.info->width), h = static_cast<float>(l.info->height);
    Tint(l.texture, Color::White());
    const SDL_Rect r = Snap(x - w * 0.5f, bottom - h, w, h);
    SDL_RenderCopy(target_, l.texture, nullptr, &r);
  }
}

// --- the world ------------------------------------------------------------------

void Renderer::DrawWorld(Engine& engine) {
  std::vector<WorldItem> items;
  items.reserve(engine.objects().size());
  size_t seq = 0;
  for (auto& holder : engine.objects()) {
    GameObject* obj = holder.get();
    if (!obj->activeInHierarchy() || obj->destroyRequested()) continue;
    for (auto& c : obj->components()) {
      if (!c->enabled()) continue;
      if (auto* sr = dynamic_cast<const SpriteRenderer*>(c.get())) {
        if (sr->visible) items.push_back({sr->sortingOrder, seq++, obj, sr, nullptr});
      } else if (auto* fx = dynamic_cast<const ParticleEffect*>(c.get())) {
        items.push_back({kParticleOrder, seq++, obj, nullptr, fx});
      }
    }
  }
  std::sort(items.begin(), items.end(), [](const WorldItem& a, const WorldItem& b) {
    return a.order != b.order ? a.order < b.order : a.sequence < b.sequence;
  });

  const float now = engine.Now();
  const float ppu = view_.PixelsPerUnit();
  const float W = view_.screen.x, H = view_.screen.y;
  for (const WorldItem& item : items) {
    const Vec3 pos = item.object->position();
    if (item.effect) {
      const ParticleEffectInfo* info = particles_.Find(item.effect->effect);
      if (!info) continue;
      scratch_.clear();
      SimulateParticles(*info, item.object->id(), now - item.effect->startedAt(), scratch_);
      Loaded tex = Sprite(info->texture);
      const bool glow = info->texture == "spark" || info->texture == "star";
      if (tex.texture) SDL_SetTextureBlendMode(tex.texture, glow ? SDL_BLENDMODE_ADD : SDL_BLENDMODE_BLEND);
      for (const Particle& p : scratch_) {
        const Vec2 s = view_.WorldToScreen(pos.xy() + p.offset);
        const float size = p.size * ppu;
        if (size < 0.5f || p.color.a <= 0.01f) continue;
        if (s.x < -size || s.y < -size || s.x > W + size || s.y > H + size) continue;
        if (tex.texture) {
          Tint(tex.texture, p.color);
          const SDL_FRect r{s.x - size * 0.5f, s.y - size * 0.5f, size, size};
          SDL_RenderCopyExF(target_, tex.texture, nullptr, &r, -p.rotation, nullptr, SDL_FLIP_NONE);
        } else {
          FillRect(s.x - size * 0.5f, s.y - size * 0.5f, size, size, p.color);
        }
        ++stats_.particles;
      }
      if (tex.texture) SDL_SetTextureBlendMode(tex.texture, SDL_BLENDMODE_BLEND);
      continue;
    }

    const SpriteRenderer& sr = *item.sprite;
    std::string_view name = sr.sprite;
    if (auto* anim = item.object->GetComponent<Animator>(); anim && !anim->animationSet.empty()) {
      const int state = anim->GetInteger("State");
      AnimTrack& track = anims_[item.object->id()];
      if (track.seen == 0 || track.look != anim->animationSet || track.state != state) {
        track.look = anim->animationSet;
        track.state = state;
        track.since = now;
      }
      track.seen = frame_;
      if (const AnimationInfo* a = sprites_.LookAnimation(anim->animationSet, state))
        if (const std::string* f = a->FrameAt(now - track.since)) name = *f;
    }
    const Vec3 scale = item.object->lossyScale();
    const float w = sr.size.x * std::abs(scale.x) * ppu, h = sr.size.y * std::abs(scale.y) * ppu;
    if (w < 0.5f || h < 0.5f) continue;
    const Vec2 s = view_.WorldToScreen(pos.xy());
    const float reach = std::max(w, h);
    if (s.x < -reach || s.y < -reach || s.x > W + reach || s.y > H + reach) continue;
    Loaded l = Sprite(std::string(name));
    const Vec2 pivot = l.info ? l.info->pivot : Vec2{0.5f, 0.5f};
    const bool flipX = scale.x < 0, flipY = scale.y < 0;
    const float px = (flipX ? 1 - pivot.x : pivot.x) * w, py = (flipY ? 1 - pivot.y : pivot.y) * h;
    const float angle = -item.object->rotation();
    ++stats_.sprites;
    if (!l.texture) {
      if (angle == 0) {
        FillRect(s.x - px, s.y - py, w, h, sr.color);
        continue;
      }
      // A turned plain rectangle: two triangles around the pivot.
      const float rad = angle * std::numbers::pi_v<float> / 180, cs = std::cos(rad), sn = std::sin(rad);
      const SDL_Color c = ToSdl(sr.color);
      SDL_Vertex v[4];
      const float xs[4] = {-px, w - px, w - px, -px}, ys[4] = {-py, -py, h - py, h - py};
      for (int i = 0; i < 4; ++i)
        v[i] = {{s.x + xs[i] * cs - ys[i] * sn, s.y + xs[i] * sn + ys[i] * cs}, c, {0, 0}};
      const int idx[6] = {0, 1, 2, 0, 2, 3};
      SDL_RenderGeometry(target_, nullptr, v, 4, idx, 6);
      continue;
    }
    if (angle == 0 && !flipY) {
      const SDL_Rect r = Snap(s.x - px, s.y - py, w, h);
      SDL_Texture* tex = Sized(l, r.w, r.h, flipX);
      if (tex || !flipX) {
        if (!tex) tex = l.texture;
        Tint(tex, sr.color);
        SDL_RenderCopy(target_, tex, nullptr, &r);
        continue;
      }
    }
    Tint(l.texture, sr.color);
    {
      const SDL_FRect r{s.x - px, s.y - py, w, h};
      const SDL_FPoint centre{px, py};
      const int flip = (flipX ? SDL_FLIP_HORIZONTAL : 0) | (flipY ? SDL_FLIP_VERTICAL : 0);
      SDL_RenderCopyExF(target_, l.texture, nullptr, &r, angle, &centre, static_cast<SDL_RendererFlip>(flip));
    }
  }
}

// --- the UI -----------------------------------------------------------------------

void Renderer::DrawSpriteRect(const Loaded& s, float x, float y, float w, float h, Color tint) {
  if (w <= 0 || h <= 0) return;
  if (!s.texture || !s.info) {
    FillRect(x, y, w, h, tint);
    return;
  }
  {
    const SDL_Rect r = Snap(x, y, w, h);
    if (SDL_Texture* sized = Sized(s, r.w, r.h, false)) {
      Tint(sized, tint);
      SDL_RenderCopy(target_, sized, nullptr, &r);
      return;
    }
    Tint(s.texture, tint);
    if (!s.info->sliced()) {
      SDL_RenderCopy(target_, s.texture, nullptr, &r);
      return;
    }
  }
  // Nine slices: corners keep their size (shrunk together when the rectangle is small).
  const float tw = static_cast<float>(s.info->width), th = static_cast<float>(s.info->height);
  const float l = static_cast<float>(s.info->slice[0]), t = static_cast<float>(s.info->slice[1]);
  const float r = static_cast<float>(s.info->slice[2]), b = static_cast<float>(s.info->slice[3]);
  const float k = std::min({1.0f, w / std::max(1.0f, l + r), h / std::max(1.0f, t + b)});
  const float sx[4] = {0, l, tw - r, tw}, sy[4] = {0, t, th - b, th};
  const float dx[4] = {x, x + l * k, x + w - r * k, x + w}, dy[4] = {y, y + t * k, y + h - b * k, y + h};
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) {
      const SDL_Rect src{static_cast<int>(sx[i]), static_cast<int>(sy[j]), static_cast<int>(sx[i + 1] - sx[i]),
                         static_cast<int>(sy[j + 1] - sy[j])};
      const SDL_Rect dst = Snap(dx[i], dy[j], dx[i + 1] - dx[i], dy[j + 1] - dy[j]);
      if (src.w > 0 && src.h > 0 && dst.w > 0 && dst.h > 0) SDL_RenderCopy(target_, s.texture, &src, &dst);
    }
  }
}

void Renderer::DrawFilled(const Loaded& s, float x, float y, float w, float h, Color tint, int method, float amount) {
  amount = std::clamp(amount, 0.0f, 1.0f);
  const auto fill = static_cast<Image::FillMethod>(method);
  if (fill == Image::FillMethod::None || amount >= 1) return DrawSpriteRect(s, x, y, w, h, tint);
  if (amount <= 0) return;
  const float tw = s.info ? static_cast<float>(s.info->width) : 1, th = s.info ? static_cast<float>(s.info->height) : 1;
  if (fill == Image::FillMethod::Horizontal || fill == Image::FillMethod::Vertical) {
    const bool across = fill == Image::FillMethod::Horizontal;
    // Horizontal fills grow from the left, vertical ones from the bottom.
    const float dw = across ? w * amount : w, dh = across ? h : h * amount;
    const float dy = across ? y : y + h - dh;
    if (!s.texture) return FillRect(x, dy, dw, dh, tint);
    Tint(s.texture, tint);
    const SDL_Rect src = across ? SDL_Rect{0, 0, static_cast<int>(std::lround(tw * amount)), static_cast<int>(th)}
                                : SDL_Rect{0, static_cast<int>(std::lround(th * (1 - amount))), static_cast<int>(tw),
                                           static_cast<int>(std::lround(th * amount))};
    const SDL_Rect dst = Snap(x, dy, dw, dh);
    if (src.w > 0 && src.h > 0) SDL_RenderCopy(target_, s.texture, &src, &dst);
    return;
  }
  // Radial: a fan from twelve o'clock, clockwise, covering `amount` of the turn.
  const float cx = x + w * 0.5f, cy = y + h * 0.5f, hw = w * 0.5f, hh = h * 0.5f;
  const float end = amount * 2 * std::numbers::pi_v<float>;
  std::vector<float> angles;
  for (int i = 0; i <= 32; ++i) angles.push_back(end * static_cast<float>(i) / 32);
  const float corner = std::atan2(hw, hh);
  for (float c : {corner, std::numbers::pi_v<float> - corner, std::numbers::pi_v<float> + corner,
                  2 * std::numbers::pi_v<float> - corner})
    if (c < end) angles.push_back(c);
  std::sort(angles.begin(), angles.end());
  const SDL_Color c = ToSdl(tint);
  auto vertex = [&](float px, float py) {
    // SDL refuses texture coordinates a rounding error outside 0..1.
    return SDL_Vertex{{px, py}, c, {std::clamp((px - x) / w, 0.0f, 1.0f), std::clamp((py - y) / h, 0.0f, 1.0f)}};
  };
  std::vector<SDL_Vertex> v{vertex(cx, cy)};
  for (float a : angles) {
    const float dx = std::sin(a), dy = -std::cos(a);
    const float t = std::min(std::abs(dx) > 1e-6f ? hw / std::abs(dx) : 1e9f, std::abs(dy) > 1e-6f ? hh / std::abs(dy) : 1e9f);
    v.push_back(vertex(cx + dx * t, cy + dy * t));
  }
  std::vector<int> idx;
  for (size_t i = 1; i + 1 < v.size(); ++i) idx.insert(idx.end(), {0, static_cast<int>(i), static_cast<int>(i + 1)});
  if (s.texture) SDL_SetTextureColorMod(s.texture, 255, 255, 255), SDL_SetTextureAlphaMod(s.texture, 255);
  SDL_RenderGeometry(target_, s.texture, v.data(), static_cast<int>(v.size()), idx.data(), static_cast<int>(idx.size()));
}

void Renderer::DrawText(const std::string& text, float size, bool bold, int align, float x, float y, float w, float h,
                        Color color) {
  // Several lines stack around the box's middle, one font line apart.
  if (text.find('\n') != std::string::npos) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    const float step = size * 1.25f;
    const float top = y + (h - step * static_cast<float>(lines.size())) * 0.5f;
    for (size_t i = 0; i < lines.size(); ++i) DrawTextLine(lines[i], size, bold, align, x, top + step * static_cast<float>(i), w, step, color);
    return;
  }
  DrawTextLine(text, size, bold, align, x, y, w, h, color);
}

void Renderer::DrawTextLine(const std::string& text, float size, bool bold, int align, float x, float y, float w,
                            float h, Color color) {
  const TextLine* line = text_->Get(text, static_cast<int>(std::lround(size)), bold);
  if (!line) return;
  const float lw = static_cast<float>(line->width), lh = static_cast<float>(line->height);
  const float tx = align == 0 ? x : (align == 2 ? x + w - lw : x + (w - lw) * 0.5f);
  const float ty = y + (h - lh) * 0.5f;
  if (line->outline) {
    Tint(line->outline, {1, 1, 1, color.a * 0.85f});
    int ow = 0, oh = 0;
    SDL_QueryTexture(line->outline, nullptr, nullptr, &ow, &oh);
    const float o = static_cast<float>(line->outlineWidth);
    const SDL_Rect r = Snap(tx - o, ty - o, static_cast<float>(ow), static_cast<float>(oh));
    SDL_RenderCopy(target_, line->outline, nullptr, &r);
  }
  Tint(line->fill, color);
  const SDL_Rect r = Snap(tx, ty, lw, lh);
  SDL_RenderCopy(target_, line->fill, nullptr, &r);
}

void Renderer::DrawWidget(Engine& engine, Widget& widget) {
  const ScreenRect rect = widget.screenRect();
  const float x = rect.min.x, y = rect.min.y, w = rect.size().x, h = rect.size().y;
  const float scaleY = std::abs(widget.gameObject().lossyScale().y);
  if (auto* t = dynamic_cast<Text*>(&widget)) {
    const int align = t->align == Text::Align::Left ? 0 : (t->align == Text::Align::Right ? 2 : 1);
    DrawText(t->text, t->fontSize * scaleY, t->bold, align, x, y, w, h, t->color);
  } else if (auto* img = dynamic_cast<Image*>(&widget)) {
    DrawFilled(Sprite(img->sprite), x, y, w, h, img->color, static_cast<int>(img->fillMethod), img->fillAmount);
  } else if (auto* b = dynamic_cast<Button*>(&widget)) {
    Loaded look = Sprite(b->sprite);
    Color tint = b->color;
    if (b->pressed()) {
      // The pressed look: its own picture when the art has one, else a darker tint; sunk a little.
      if (Loaded p = Sprite(b->sprite + "_pressed"); p.texture) look = p;
      else tint = Times(tint, {0.72f, 0.72f, 0.78f, 1});
      DrawSpriteRect(look, x + w * 0.02f, y + h * 0.04f, w * 0.96f, h * 0.96f, tint);
      return;
    }
    if (!b->clickable) tint = Times(tint, {0.55f, 0.55f, 0.6f, 0.85f});
    DrawSpriteRect(look, x, y, w, h, tint);
  } else if (auto* f = dynamic_cast<InputField*>(&widget)) {
    DrawSpriteRect(Sprite("panel"), x, y, w, h, f->color);
    const float pad = std::min(16.0f, w * 0.06f);
    const bool empty = f->text.empty();
    const std::string& shown = empty ? f->placeholder : f->text;
    const float size = h * 0.48f;
    DrawText(shown, size, false, 0, x + pad, y, w - 2 * pad, h, empty ? Color{0.75f, 0.75f, 0.8f, 0.9f} : Color::White());
    if (f->focused() && std::fmod(engine.Now(), 1.0f) < 0.55f) {
      const TextLine* line = empty ? nullptr : text_->Get(f->text, static_cast<int>(std::lround(size)), false);
      const float caret = x + pad + (line ? static_cast<float>(line->width) + 2 : 0);
      FillRect(caret, y + h * 0.22f, 3, h * 0.56f, Color::White());
    }
  } else if (auto* s = dynamic_cast<Slider*>(&widget)) {
    const float th = std::max(4.0f, h * 0.28f), ty = y + (h - th) * 0.5f;
    FillRect(x, ty, w, th, {0.08f, 0.06f, 0.16f, 0.55f});
    FillRect(x, ty, w * s->value, th, s->color);
    const float knob = h * 0.9f, kx = x + w * s->value - knob * 0.5f;
    DrawSpriteRect(Sprite("panel"), kx, y + (h - knob) * 0.5f, knob, knob, Color::White());
  }
}

}  // namespace rumble
