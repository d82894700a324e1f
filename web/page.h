#pragma once
// What the page tells the game: its address's query and what the browser is.
#include <string>

namespace rumble::web {

struct PageSettings {
  std::string mode;      // "practice": against bots in the page; otherwise the menus online
  std::string room;      // ?room=CODE: join that room at once (a shared link)
  std::string server;    // the room server's WebSocket url (?server=, else the page's /ws)
  std::string backend;   // the web backend's base address (?backend=, else the page's origin)
  bool touch = false;    // a touch screen: the on-screen buttons drive the character
};

// Reads the page's address and the browser's abilities.
PageSettings ReadPageSettings();

}  // namespace rumble::web
