#pragma once
// What the page tells the game: its address's query, what the browser is, and the
// installation's settings served beside the page.
#include <functional>
#include <string>

#include "platform/config/config.h"

namespace rumble::web {

struct PageSettings {
  std::string mode;      // "practice": against bots in the page; otherwise the menus online
  std::string room;      // ?room=CODE: join that room at once (a shared link)
  std::string server;    // the room server's WebSocket url (?server=, else the page's /ws)
  std::string backend;   // the web backend's base address (?backend=, else the settings' url,
                         // else the page's origin)
  bool touch = false;    // a touch screen: the on-screen buttons drive the character
};

// Reads the page's address and the browser's abilities.
PageSettings ReadPageSettings();

// The web backend the page talks to: ?backend=, else the settings' url, else the page's own
// origin (the backend that serves the page).
std::string BackendUrl(const PageSettings& page, const config::Config& installed);

// The installation's settings file served next to the page (kInstallationFile, the desktop's
// rumble.toml keys: url, backendCredential, httpTimeout, videoID, BannerID, ads, adsUrl), read
// in the background; `done` gets them from the page's event loop. A page served without one
// gets the defaults, with a line in `problems` saying so.
inline constexpr char kInstallationFile[] = "rumble.toml";
void LoadInstallationSettings(std::function<void(config::ConfigLoad)> done);

}  // namespace rumble::web
