#pragma once
// A match on this machine: the room service in-process (in memory), one game
// client per participant, the first the host. The host creates a room, the
// others join, the host sets map and mode and starts; every client is stepped
// in turn. Participants without a person at the keys are bots. Everyone shares
// the one web backend of the options (a TableBackend on the desktop; none in the browser).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bots/bot.h"
#include "net/room_properties.h"
#include "online/backend_endpoint.h"
#include "platform/input/input.h"

namespace rumble {
class Engine;
namespace net { class MemoryHub; }
}  // namespace rumble

namespace rumble::app {

struct LocalMatchOptions {
  int participants = 4;            // 2..4, the host included
  std::string map;                 // empty: the first map of the listing
  GameModeType gameMode = GameModeType::ScoreBased;
  int gameModeProp = 5;            // kills to win, or seconds
  uint32_t seed = 1;
  std::string hostProfileDir;      // the host's profile; empty: a temporary one
  std::shared_ptr<InputSource> hostInput;  // null: the host is a bot too
  BotLevel botLevel = BotLevel::Easy;
  bool hostMobileControls = false;
  std::string assetsDir;
  BackendEndpoint backend;         // empty url: the match is played without accounts
};

class LocalMatch {
 public:
  explicit LocalMatch(LocalMatchOptions options);
  ~LocalMatch();
  LocalMatch(const LocalMatch&) = delete;
  LocalMatch& operator=(const LocalMatch&) = delete;

  // Connects everyone, makes the room and starts the match, stepping all
  // clients by `dt`; false (with `failure()` set) when a step did not happen in time.
  bool Start(float dt);
  // Another match in the same room (after the last one went back to the menu).
  void StartAgain();
  // One frame of every client.
  void Step(float dt);

  Engine& host() const;
  // Participant `index`'s engine (0 is the host); the host's for an index out of range.
  Engine& participant(int index) const;
  int participants() const;
  // The host's match state: 0 Initiation .. 3 EndGame; -1 outside a match.
  int hostState() const;
  bool hostInGame() const;
  const std::string& failure() const { return failure_; }

 private:
  struct Client;
  bool RunUntil(float dt, int maxFrames, bool (LocalMatch::*done)() const);
  bool Playing() const;

  LocalMatchOptions options_;
  std::unique_ptr<net::MemoryHub> hub_;
  std::vector<Client> clients_;
  std::string failure_;
};

}  // namespace rumble::app
