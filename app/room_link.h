#pragma once
// A shared room link (the page opened as `/?room=CODE`): the menu goes straight to joining
// that room as soon as it reaches the room service, through the same gate as its Join Game
// button, with the code typed into the join screen for the player. A code that cannot be a
// room code, or a room the service will not let us into, ends on the start screen with a
// line that says so. The link is given up, without a word, once the player does something
// else first (another screen, or the gate's video cancelled).
#include <string>

#include "platform/core/component.h"
#include "platform/net/network.h"

namespace rumble {
class Engine;
}

namespace rumble::app {

class RoomLink : public Component, public NetworkCallbacks {
 public:
  enum class Stage { WaitingForServer, AtTheGate, Joining, Done };

  std::string code;  // as the link gave it

  // What the start screen says when the link cannot be followed.
  static std::string NotACodeLine(const std::string& code, int length);
  static std::string RefusedLine(const std::string& code, const std::string& reason);

  Stage stage() const { return stage_; }

  void Update() override;
  void OnRoomJoined() override;
  void OnJoinRoomFailed(int errorCode, const std::string& message) override;

 private:
  void GiveUp(const std::string& line);
  std::string upper_;  // the code in capitals, as the join screen keeps it
  Stage stage_ = Stage::WaitingForServer;
};

// Follows a link to the room `code` from the menu scene now loaded (on an object of its own,
// gone with the scene). Null when no menu is loaded.
RoomLink* FollowRoomLink(Engine& engine, const std::string& code);

}  // namespace rumble::app
