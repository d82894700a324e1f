#include "net/network_manager.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "net/remote_calls.h"
#include "net/room_properties.h"
#include "net/view_ids.h"
#include "online/database_manager.h"
#include "platform/core/object.h"
#include "platform/net/net_view.h"
#include "platform/storage/settings.h"
#include "platform/ui/widgets.h"

namespace rumble {

Network* NetworkManager::net() const { return Network::Of(engine()); }

void NetworkManager::Awake() {
  if (!ClaimSlot(SecondInstance::SwitchedOff)) {
    // The menu scene was loaded again: the kept manager goes on, this one never starts.
    duplicate_ = true;
    return;
  }
  engine().KeepAcrossLoads(gameObject());
  netView = GetComponent<NetView>();
  if (netView) {
    calls::HostStartGame.Receive(*netView, this, &NetworkManager::HostStartGame);
    calls::ImInGame.Receive(*netView, this, &NetworkManager::ImInGame);
  } else {
    engine().log().Error("The network manager has no network view; remote calls cannot reach it");
  }
}

void NetworkManager::Start() {
  if (duplicate_) return;
  Network* service = net();
  if (!service) {
    engine().log().Error("No room service is installed; playing online is not possible");
    return;
  }
  service->Connect(kAppVersion);
  for (const RoomInfo& room : service->RoomList()) {
    engine().log().Info("Room {}: {} of {} players", room.name, room.memberCount, room.maxPlayers);
  }
}

void NetworkManager::OnConnectedToServer() {
  Settings& settings = engine().settings();
  std::string name;
  if (settings.HasKey(kPlayerNameKey)) name = settings.GetString(kPlayerNameKey);
  // A stored name that is empty or not text (a settings file edited by hand) would leave
  // the player nameless in every room: it counts as no name.
  if (name.empty()) {
    name = GetDefaultPlayerName();
    settings.SetString(kPlayerNameKey, name);
  }
  if (Network* service = net()) service->SetNickName(name);
}

std::string NetworkManager::GetRoomCode() {
  constexpr int kAlphabetSize = sizeof(kRoomCodeAlphabet) - 1;
  std::string code;
  for (int i = 0; i < roomCodeLength; ++i) code += kRoomCodeAlphabet[engine().random().Index(kAlphabetSize)];
  return code;
}

std::string NetworkManager::GetDefaultPlayerName() {
  return "Player" + std::to_string(engine().random().Index(9999));
}

bool NetworkManager::CreateRoom() {
  Network* service = net();
  if (!service || !service->IsConnected() || service->InRoom()) {
    engine().log().Error("No room was asked for: {}", !service || !service->IsConnected()
                                                           ? "not connected to the room service"
                                                           : "already in a room");
    return false;
  }
  RoomOptions options;
  options.maxPlayers = maxPlayers;
  options.isVisible = true;
  options.isOpen = true;
  const std::string code = GetRoomCode();
  if (DatabaseManager* db = databaseManager.get()) {
    db->InsertRoom(code);
  } else {
    engine().log().Error("No backend client: the room {} is not listed", code);
  }
  if (service->CreateRoom(code, options)) return true;
  engine().log().Error("The creation of room {} was not sent: already entering a room", code);
  return false;
}

bool NetworkManager::AttemptJoinRoom(const std::string& requestedRoomCode) {
  Network* service = net();
  if (service && service->JoinRoom(requestedRoomCode)) return true;
  engine().log().Error("The join of room {} was not sent: {}", requestedRoomCode,
                       !service || !service->IsConnected() ? "not connected to the room service"
                                                           : "already in or entering a room");
  return false;
}

DatabaseManager* NetworkManager::Backend() {
  if (DatabaseManager* db = databaseManager.get()) return db;
  DatabaseManager* own = GetComponent<DatabaseManager>();
  return own ? own : &gameObject().AddComponent<DatabaseManager>();
}

void NetworkManager::ReportLeftRoom() {
  if (countedRoom_.empty()) return;
  const std::string room = std::exchange(countedRoom_, std::string());
  Backend()->UpdateRoomPlayers(room, "decrease", {});
}

void NetworkManager::OnConnectionLost(const std::string&) {
  // The room is gone for this client; the backend may still be reachable. A place lost for
  // good while others were there is theirs to report.
  if (std::exchange(othersCountUsOut_, false)) countedRoom_.clear();
  ReportLeftRoom();
  // A room server that is down or unreachable may come back: keep asking, so that the menu
  // comes to life by itself once it answers.
  engine().CancelInvokes(this);
  engine().Invoke(this, kReconnectSeconds, [this] {
    if (Network* service = net(); service && !service->IsConnected()) {
      engine().log().Info("Connecting to the room service again");
      service->Connect(kAppVersion);
    }
  });
}

void NetworkManager::OnReconnecting() {
  Network* service = net();
  if (!service) return;
  const std::vector<RoomMember>& members = service->Room().members;
  othersCountUsOut_ = std::any_of(members.begin(), members.end(), [](const RoomMember& m) { return !m.isLocal && !m.quiet; });
}

void NetworkManager::OnResumed() { othersCountUsOut_ = false; }

void NetworkManager::OnRoomCreated() {
  Network* service = net();
  engine().log().Info("Room created with the code of '{}'", service ? service->Room().name : std::string());
  Created() = true;
  engine().StartRoutine(this, CheckUsers(++checkGeneration_));
}

void NetworkManager::OnRoomJoined() {
  Network* service = net();
  if (!service) return;
  ReportLeftRoom();  // a leave that went unreported
  countedRoom_ = service->Room().name;
  Backend()->UpdateRoomPlayers(countedRoom_, "increase", {});
  checkedPlayers_.reset();
  ShowPlayerCount();
}

void NetworkManager::OnRoomListUpdated() {
  if (Network* service = net()) {
    for (const RoomInfo& room : service->RoomList()) engine().log().Info("Room {}", room.name);
  }
}

Routine NetworkManager::CheckUsers(uint64_t generation) {
  for (;;) {
    co_await Wait(1.0f);
    // A newer check (a new room) replaces this one.
    if (generation != checkGeneration_) co_return;
    Network* service = net();
    if (!service || !service->InRoom() || !Status || !StartGameBtn) co_return;
    int32_t players = -1;
    if (DatabaseManager* db = databaseManager.get()) {
      // The reply may come some frames later (a windowed game does not wait in the frame).
      auto reply = std::make_shared<std::optional<int32_t>>();
      db->UpdateRoomPlayers(service->Room().name, "Check", [reply](int32_t n) { *reply = n; });
      while (!*reply) co_await NextFrame();
      players = **reply;
      if (generation != checkGeneration_) co_return;
    }
    if (players >= 0) checkedPlayers_ = players;
    else checkedPlayers_.reset();
    ShowPlayerCount();
    if (!Created()) co_return;
  }
}

int NetworkManager::PlayersForMatch() const {
  Network* service = net();
  if (!service || !service->InRoom()) return 0;
  // A member whose link has dropped cannot join a match: the set-up would wait for it.
  const std::vector<RoomMember>& members = service->Room().members;
  int present = static_cast<int>(std::count_if(members.begin(), members.end(), [](const RoomMember& m) { return !m.quiet; }));
  if (checkedPlayers_) present = std::min(present, static_cast<int>(*checkedPlayers_));
  return present;
}

void NetworkManager::ShowPlayerCount() {
  Network* service = net();
  if (!service || !service->InRoom()) return;
  // The scene may have changed while the backend answered.
  const int players = PlayersForMatch();
  if (Text* status = Status.get()) {
    status->text = players <= 1 ? std::string("Wait For Players") : std::to_string(players) + " Players in  the room";
  }
  if (Button* start = StartGameBtn ? StartGameBtn->GetComponent<Button>() : nullptr) start->clickable = players >= 2;
}

void NetworkManager::OnPlayerEnteredRoom(const RoomMember&) { ShowPlayerCount(); }
void NetworkManager::OnPlayerWentQuiet(const RoomMember&) { ShowPlayerCount(); }
void NetworkManager::OnPlayerCameBack(const RoomMember&) { ShowPlayerCount(); }

void NetworkManager::HostStartGame() {
  // (Only the host's is taken: anyone else's would pull every client out of the lobby.)
  // So that the room holds at most one match's leftovers however many are played in it.
  // (The host runs this inside its own send: after the start went out, before anyone could
  // answer it with a new report.)
  ClearLastMatch();
  // Counting starts afresh here: the buffered "ImInGame" calls of earlier matches that a
  // client receives when it joins the room belong to no set-up of its own.
  playersInGame = 0;
  reported_.clear();
  settingUp_ = true;
  checkedPlayers_.reset();  // the lobby after the match counts afresh
  engine().LoadScene("Game");
}

void NetworkManager::ClearLastMatch() {
  Network* service = net();
  if (!service || !service->InRoom() || !service->IsMasterClient()) return;
  if (netView) service->RemoveBufferedCalls(*netView, calls::ImInGame.name);
  service->DestroyAllObjects();
}

void NetworkManager::HostBackToMenu() {
  playersInGame = 0;
  reported_.clear();
  settingUp_ = false;
  engine().LoadScene("Menu");
}

void NetworkManager::ImInGame() {
  if (!settingUp_) return;  // a buffered call of an earlier match, delivered on joining
  const int32_t sender = NetView::CurrentSender();
  if (!reported_.insert(sender).second) return;  // one report per client and match
  ++playersInGame;
  InitiateWhenAllInGame();
}

void NetworkManager::OnPlayerLeftRoom(const RoomMember& member) {
  // A member that went quiet and is now gone for good (a crash, a dead phone) never told the
  // backend; the master does, once. A member who leaves on purpose reports itself.
  Network* service = net();
  if (member.quiet && service && service->IsMasterClient() && !countedRoom_.empty()) {
    engine().log().Info("Player {} is gone from room {} for good; counted out", member.actorNumber, countedRoom_);
    Backend()->UpdateRoomPlayers(countedRoom_, "decrease", {});
  }
  ShowPlayerCount();
  if (!settingUp_) return;
  // A member who leaves during the set-up no longer holds it up, whether or not it reported.
  if (reported_.erase(member.actorNumber) > 0) --playersInGame;
  InitiateWhenAllInGame();
}

void NetworkManager::OnRoomPropertiesChanged(const std::vector<std::string>& keys) {
  Network* service = net();
  if (!service || !service->InRoom() || !service->IsMasterClient()) return;
  if (std::find(keys.begin(), keys.end(), room_keys::kMap) == keys.end()) return;
  const std::optional<std::string> map = RoomText(*service, room_keys::kMap);
  if (map && !map->empty()) Backend()->ReportRoomMap(service->Room().name, *map);
}

void NetworkManager::OnMasterClientSwitched(const RoomMember&) {
  ShowPlayerCount();
  // The master left during the set-up: the new one finishes it.
  if (settingUp_) InitiateWhenAllInGame();
}

void NetworkManager::InitiateWhenAllInGame() {
  Network* service = net();
  if (!service || !settingUp_) return;
  const RoomRecord& room = service->Room();
  if (playersInGame != room.MemberCount()) return;
  for (const RoomMember& m : room.members) {
    if (!reported_.count(m.actorNumber)) return;
  }
  // The master has just left and its successor is not named yet: it decides then.
  if (!room.Member(room.masterActor)) return;
  // Every client marks the set-up complete, so that a member who becomes master later
  // (the host left) does not set up the roster a second time.
  settingUp_ = false;
  if (!service->IsMasterClient()) return;
  NetView* roster = service->FindView(view_ids::kPlayerManager);
  if (!roster) {
    engine().log().Error("Every player is in the game, but the roster's view is missing");
    return;
  }
  calls::InitiatePlayers.Send(*roster, CallTarget::All);
}

std::optional<RoomMember> NetworkManager::GetPlayerOfID(int32_t id) const {
  Network* service = net();
  if (!service) return std::nullopt;
  for (const RoomMember& m : service->Room().members) {
    if (m.actorNumber == id) return m;
  }
  return std::nullopt;
}

std::vector<RoomMember> NetworkManager::GetOrderedPlayerList() const {
  Network* service = net();
  if (!service) return {};
  std::vector<RoomMember> members = service->Room().members;
  std::sort(members.begin(), members.end(),
            [](const RoomMember& a, const RoomMember& b) { return a.actorNumber < b.actorNumber; });
  return members;
}

}  // namespace rumble
