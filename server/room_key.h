#pragma once
// How the room service names a room and the options that go with it, shared by the room
// logic and the directory.

#include <compare>
#include <cstdint>
#include <string>

namespace rumble::server {

// A room is named by its application version and its code: versions never meet.
struct RoomKey {
  std::string appVersion;
  std::string name;
  auto operator<=>(const RoomKey&) const = default;
};

struct RoomSettings {
  uint8_t maxPlayers = 4;
  bool isVisible = true;
  bool isOpen = true;
  bool operator==(const RoomSettings&) const = default;
};

}  // namespace rumble::server
