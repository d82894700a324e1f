/*
 * Carries a room link into its room by stepping a small state machine once per Update: wait for
 * the room service, check the code, ask the advertising gate, then fill in and press the join
 * screen. Stages only move forward and Done is final. The network callbacks act only in the
 * Joining stage, while GiveUp ends the link from wherever it stands and puts the reason on the
 * start screen.
 */
#include "app/room_link.h"

#include <cctype>

#include "ads/ads_manager.h"
#include "base/text.h"
#include "menu/connect_screen.h"
#include "menu/menu_ui.h"
#include "net/network_manager.h"
#include "platform/core/engine.h"
#include "platform/ui/widgets.h"

namespace rumble::app {

namespace {

MenuUI* MenuOf(Engine& e) {
  GameObject* o = e.Find("MenuUI");
  return o ? o->GetComponent<MenuUI>() : nullptr;
}

bool Shown(const Ref<GameObject>& o) { return o && o->activeInHierarchy(); }

// A link's text as the start screen may show it: whole characters, never longer than a line
// (links are outside input).
std::string Shortened(const std::string& code) {
  constexpr size_t kShownChars = 12;
  if (!text::IsValidUtf8(code)) return "?";
  std::string shown;
  for (char c : code) shown += std::iscntrl(static_cast<unsigned char>(c)) ? ' ' : c;
  // The length is counted in characters and the cut falls on a character boundary, so a multi-byte
  // letter is not split: 15 letters become the first 12 plus "...", while 12 stay whole.
  if (text::Utf8Length(shown) <= kShownChars) return shown;
  return shown.substr(0, text::Utf8PrefixBytes(shown, kShownChars)) + "...";
}

}  // namespace

std::string RoomLink::NotACodeLine(const std::string& code, int length) {
  return "The link's room code \"" + code + "\" is not a room code: codes are " + std::to_string(length) +
         " letters and digits";
}

std::string RoomLink::RefusedLine(const std::string& code, const std::string& reason) {
  return "Could not join the room " + code + " of the link: " + reason;
}

void RoomLink::Update() {
  MenuUI* menu = MenuOf(engine());
  if (!menu || stage_ == Stage::Done) return;
  switch (stage_) {
    case Stage::WaitingForServer: {
      // The player may have gone elsewhere while the room service was out of reach.
      if (menu->screen() != MenuScreen::Start) {
        stage_ = Stage::Done;
        return;
      }
      const Network* net = Network::Of(engine());
      // Leaves the stage as it is, so the test is repeated on the next Update until the service is
      // connected and the client is in no room.
      if (!net || !net->IsConnected() || net->InRoom()) return;
      NetworkManager* nm = engine().Instance<NetworkManager>();
      const int length = nm ? nm->roomCodeLength : NetworkManager{}.roomCodeLength;
      upper_ = code;
      bool letters = true;
      for (char& c : upper_) {
        letters = letters && std::isalnum(static_cast<unsigned char>(c));
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      }
      // An empty code passes the loop with letters still true, so it is the length test that turns
      // it away.
      if (!letters || static_cast<int>(upper_.size()) != length) {
        GiveUp(NotACodeLine(Shortened(code), length));
        return;
      }
      GameObject* gateObj = engine().Find("AdsManager");
      AdsManager* gate = gateObj ? gateObj->GetComponent<AdsManager>() : nullptr;
      if (!gate) {
        GiveUp(RefusedLine(upper_, "this menu cannot join rooms"));
        return;
      }
      // Set before the gate is asked, because the join screen may open within the call; falling
      // through then handles that screen in the same Update.
      stage_ = Stage::AtTheGate;
      gate->GameReward("join");  // without advertising the join screen opens at once
      [[fallthrough]];
    }
    case Stage::AtTheGate: {
      if (Shown(menu->connectScreenObj)) {
        ConnectScreen* connect = menu->connectScreen.get();
        InputField* field = connect ? connect->roomCodeInput.get() : nullptr;
        if (!field) {
          GiveUp(RefusedLine(upper_, "this menu has no join screen"));
          return;
        }
        field->SetText(upper_);
        // The stage changes before the press: OnRoomJoined and OnJoinRoomFailed ignore anything
        // outside Joining, so an answer that came during the call would otherwise be lost.
        stage_ = Stage::Joining;
        connect->OnConnectButton();  // as the player's press of Join
        return;
      }
      // The video was cancelled or failed: the gate's own line says so.
      GameObject* gateObj = engine().Find("AdsManager");
      AdsManager* gate = gateObj ? gateObj->GetComponent<AdsManager>() : nullptr;
      // While the overlay is up the link keeps waiting; with neither the overlay nor the join
      // screen showing there is nothing left to wait for.
      if (!gate || !Shown(gate->PleaseWatchVideo)) stage_ = Stage::Done;
      return;
    }
    case Stage::Joining:
    case Stage::Done:
      return;
  }
}

void RoomLink::OnRoomJoined() {
  if (stage_ == Stage::Joining) stage_ = Stage::Done;
}

void RoomLink::OnJoinRoomFailed(int, const std::string& message) {
  if (stage_ == Stage::Joining) GiveUp(RefusedLine(upper_, message.empty() ? "the room service refused" : message));
}

void RoomLink::GiveUp(const std::string& line) {
  stage_ = Stage::Done;
  engine().log().Info("The room link is not followed: {}", line);
  MenuUI* menu = MenuOf(engine());
  if (!menu) return;
  menu->SetScreen(MenuScreen::Start);
  if (Text* t = menu->messageText.get()) t->text = line;
}

RoomLink* FollowRoomLink(Engine& engine, const std::string& code) {
  if (!MenuOf(engine)) return nullptr;
  auto& link = engine.CreateObject("RoomLink").AddComponent<RoomLink>();
  link.code = code;
  return &link;
}

}  // namespace rumble::app
