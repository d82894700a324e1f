/*
 * Carries work from other threads to the main thread and puts banners on the screen. Post fills a
 * locked queue, which Dispatch empties once per frame. For a banner, MakeBannerWidget first makes
 * a hidden object at the rectangle from BannerPlacement; ShowBannerPicture fills and activates it
 * later.
 */
#include "platform/ads/ads.h"

#include "platform/core/engine.h"
#include "platform/ui/canvas.h"
#include "platform/ui/widgets.h"

namespace rumble::ads {

AdService* AdService::Of(Engine& engine) { return engine.service<AdService>(); }

AdService* AdService::Install(Engine& engine, std::unique_ptr<AdService> service) {
  service->engine_ = &engine;
  return engine.AddService<AdService>(std::move(service));
}

void AdService::Post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  posted_.push_back(std::move(work));
}

void AdService::Dispatch(Engine&) {
  std::vector<std::function<void()>> batch;
  {
    // The lock covers only the swap. Work may itself call Post, which would deadlock on this
    // non-recursive mutex if it were still held.
    std::lock_guard lock(mutex_);
    batch.swap(posted_);
  }
  // Work posted while this batch runs waits for the next frame.
  for (auto& work : batch) work();
}

BannerRect BannerPlacement(AdPosition position, AdSize size) {
  const float w = static_cast<float>(size.width), h = static_cast<float>(size.height);
  // On a 1280x720 canvas a 320x50 banner gets centre 480, right 960 and bottom 670.
  const float left = 0, centre = (Canvas::kWidth - w) * 0.5f, right = Canvas::kWidth - w;
  const float top = 0, bottom = Canvas::kHeight - h;
  switch (position) {
    case AdPosition::Top: return {centre, top, w, h};
    case AdPosition::Bottom: return {centre, bottom, w, h};
    case AdPosition::TopLeft: return {left, top, w, h};
    case AdPosition::TopRight: return {right, top, w, h};
    case AdPosition::BottomLeft: return {left, bottom, w, h};
    case AdPosition::BottomRight: return {right, bottom, w, h};
  }
  return {centre, top, w, h};
}

Ref<GameObject> MakeBannerWidget(Engine& engine, const BannerView& banner) {
  constexpr int kBannerOrder = 900;  // above every menu screen, below a playing video
  const BannerRect r = BannerPlacement(banner.position(), banner.size());
  GameObject& obj = engine.CreateObject("AdBanner");
  // The object sits at the rectangle's centre: a 320x50 banner at Top starts at x 480, so its
  // object goes to (640, 25).
  obj.SetLocalPosition({r.x + r.width * 0.5f, r.y + r.height * 0.5f, 0});
  auto& image = obj.AddComponent<PixelImage>();
  image.anchor = {0, 0};
  image.size = {r.width, r.height};
  image.drawOrder = kBannerOrder;
  obj.SetActive(false);  // until its picture has arrived
  return obj.ref();
}

void ShowBannerPicture(const Ref<GameObject>& place, const BannerView& banner) {
  GameObject* obj = place.get();
  if (!obj || !banner.picture()) return;
  if (auto* image = obj->GetComponent<PixelImage>()) image->SetPixels(banner.picture());
  obj->SetActive(true);
}

}  // namespace rumble::ads
