#pragma once
// How the room service names a room and the options that go with it, shared by the room
// logic and the directory.

#include <cstdint>
#include <string>
#include <tuple>

namespace rumble::server {

// A room is named by its application version and its code: versions never meet.
struct RoomKey {
  std::string appVersion;
  std::string name;
  // Spelled out rather than a defaulted <=>: the browser's libc++ has no <=> on strings.
  bool operator==(const RoomKey&) const = default;
  bool operator<(const RoomKey& other) const {
    return std::tie(appVersion, name) < std::tie(other.appVersion, other.name);
  }
};

struct RoomSettings {
  uint8_t maxPlayers = 4;
  bool isVisible = true;
  bool isOpen = true;
  bool operator==(const RoomSettings&) const = default;
};

}  // namespace rumble::server
