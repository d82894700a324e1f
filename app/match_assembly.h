#pragma once
// Putting game clients of one room service into a match, as players at their menus would: every
// client connects, the first creates a room and the others join it by its code; the first then
// sets the match's map and mode and starts it. The local match, the bot demo and the tests'
// match harness assemble their matches this way; each steps its own clients.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "net/room_properties.h"

namespace rumble {
class Engine;
}

namespace rumble::app {

struct MatchAssembly {
  std::vector<Engine*> clients;  // the first is the host
  // Steps every client until `done` holds or `seconds` of their time have passed; true when
  // it held. It may give up early (a stop was asked for): false.
  std::function<bool(const std::function<bool()>& done, double seconds)> runUntil;
  double connectSeconds = 10;  // for every client to connect, for the room, for each join
  double fillSeconds = 10;     // for every client to see the full room
  // A create the service refuses (a code still held by an earlier room) is asked again, with
  // a fresh code, up to this many times in all.
  int createAttempts = 1;
};

// Connects every client, makes the host's room and has the others join it; the room's code
// once every client sees all of them in it, or nullopt with what went wrong in `*failure`.
std::optional<std::string> EnterRoom(const MatchAssembly& assembly, std::string* failure);

// The host writes the match's settings, as its lobby does.
void SetMatch(Engine& host, const std::string& map, GameModeType mode, int32_t modeProp);

// The host's start button: every client of the room loads the match.
void StartMatch(Engine& host);

}  // namespace rumble::app
