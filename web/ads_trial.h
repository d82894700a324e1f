#pragma once
// `?mode=ads`: the page's advertising on its own, with no room service: the menu's
// rewarded-video gate (AdsManager) in front of a "Watch a video" button, and the five banners
// the menu asks for, from the installation's ad server. `&watch=now` starts the gate as the
// page opens, before any tap, as a shared room link does. The browser tests drive it; it also
// tries an ad server out by hand.
#include <memory>

#include "online/backend_endpoint.h"
#include "platform/config/config.h"

namespace rumble::web {

// The trial's engine with its scene loaded, drawing into the page's canvas, with the
// advertising `installed` names (its ad server, else `backend`'s); null when the page cannot
// draw.
std::unique_ptr<Engine> StartAdsTrial(const BackendEndpoint& backend, const config::Config& installed);

}  // namespace rumble::web
