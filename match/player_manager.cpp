#include "match/player_manager.h"

#include <algorithm>
#include <cassert>

#include "match/game_manager.h"
#include "net/network_manager.h"
#include "net/remote_calls.h"
#include "platform/core/engine.h"
#include "player/player.h"
#include "player/player_attack.h"
#include "player/player_move.h"

namespace rumble {

void PlayerManager::Awake() {
  ClaimSlot(SecondInstance::TakesOver);
  assert(netView && "the roster is handed its network view");
  assert(gameManager && "the roster is handed the match controller");
  calls::InitiatePlayers.Receive(*netView, this, &PlayerManager::InitiatePlayers);
  calls::SetPlayerObjectData.Receive(*netView, this, &PlayerManager::SetPlayerObjectData);
  calls::AllPlayersSpawned.Receive(*netView, this, &PlayerManager::AllPlayersSpawned);
}

void PlayerManager::InitiatePlayers() {
  Network* net = Network::Of(engine());
  if (!net || !net->InRoom()) return;
  if (!players.empty()) {
    // Entries are referred to by the characters; rebuilding would pull them away.
    engine().log().Error("The roster of this match is already built");
    return;
  }
  std::vector<RoomMember> ordered;
  if (NetworkManager* nm = networkManager.get()) {
    ordered = nm->GetOrderedPlayerList();
  } else {
    ordered = net->Room().members;
    std::sort(ordered.begin(), ordered.end(),
              [](const RoomMember& a, const RoomMember& b) { return a.actorNumber < b.actorNumber; });
  }
  players.resize(ordered.size());
  for (size_t i = 0; i < ordered.size(); ++i) {
    players[i].networkID = static_cast<int32_t>(i);
    players[i].roomPlayer = ordered[i];
  }
  if (net->IsMasterClient()) HostSpawnPlayers();
}

void PlayerManager::HostSpawnPlayers() {
  Network* net = Network::Of(engine());
  if (!net || spawned_) return;
  spawned_ = true;
  const std::vector<Vec3>& spawnPoints = gameManager->spawnPoints;
  if (spawnPoints.size() < players.size()) {
    engine().log().Error("The map has {} spawn points for {} players", spawnPoints.size(), players.size());
    if (spawnPoints.empty()) return;
  }
  for (size_t i = 0; i < players.size(); ++i) {
    // More members than spawn points share the last ones rather than stall the match.
    const Vec3 spawnPoint = spawnPoints[std::min(i, spawnPoints.size() - 1)];
    GameObject* obj = net->Instantiate(playerTemplateLocation, spawnPoint, 0, 0);
    NetView* view = obj ? obj->GetComponent<NetView>() : nullptr;
    if (!view) {
      engine().log().Error("Cannot create the character of player {}", i);
      continue;
    }
    net->TransferOwnership(view, players[i].roomPlayer.actorNumber);
    calls::SetPlayerObjectData.Send(*netView, CallTarget::All, static_cast<int>(i), static_cast<int>(view->viewId));
    calls::Spawn.Send(*view, RpcTarget::Member(players[i].roomPlayer.actorNumber), spawnPoint);
  }
  calls::AllPlayersSpawned.Send(*netView, CallTarget::All);
}

void PlayerManager::SetPlayerObjectData(int id, int viewId) {
  if (id < 0 || static_cast<size_t>(id) >= players.size()) {
    engine().log().Error("No roster entry {} to bind", id);
    return;
  }
  Network* net = Network::Of(engine());
  NetView* view = net ? net->FindView(viewId) : nullptr;
  Player* character = view ? view->gameObject().GetComponent<Player>() : nullptr;
  if (!character) {
    engine().log().Error("No character with the view id {}", viewId);
    return;
  }
  players[static_cast<size_t>(id)].player = Ref<Player>(character);
  character->networkPlayer = &players[static_cast<size_t>(id)];
  if (character->move) character->move->canMove = false;
  if (character->attack) character->attack->canAttack = false;
  if (onPlayerInitialized.HasListeners()) onPlayerInitialized.Raise(id);
}

void PlayerManager::AllPlayersSpawned() { onPlayersReady.Raise(); }

void PlayerManager::ShowQuiet(int32_t actor, bool quiet) {
  for (NetworkPlayer& p : players)
    if (p.roomPlayer.actorNumber == actor)
      if (Player* c = p.player.get()) c->SetQuiet(quiet);
}

void PlayerManager::OnPlayerWentQuiet(const RoomMember& member) { ShowQuiet(member.actorNumber, true); }

void PlayerManager::OnPlayerCameBack(const RoomMember& member) {
  ShowQuiet(member.actorNumber, false);
  // What we said while it was away did not reach it.
  SendCatchUp(RpcTarget::Member(member.actorNumber));
}

void PlayerManager::OnReconnecting() {
  if (Network* net = Network::Of(engine())) ShowQuiet(net->LocalActor(), true);
}

void PlayerManager::OnResumed() {
  Network* net = Network::Of(engine());
  if (!net) return;
  for (const RoomMember& m : net->Room().members) ShowQuiet(m.actorNumber, m.quiet);
  // Hits the others counted on our character before the service saw our link go never
  // reached us: our own count is the true one.
  SendCatchUp(RpcTarget::Others());
}

void PlayerManager::SendCatchUp(RpcTarget target) {
  for (NetworkPlayer& p : players)
    if (Player* c = p.player.get(); c && c->isOwner()) c->SendCatchUp(target);
}

void PlayerManager::OnMasterClientSwitched(const RoomMember& member) {
  Network* net = Network::Of(engine());
  if (!net || !member.isLocal) return;
  // The old master may have gone before it removed them; the room would keep them for good.
  for (int32_t viewId : leftViews_)
    if (net->client().ViewOwner(viewId)) net->client().Destroy(viewId);
  leftViews_.clear();
}

void PlayerManager::OnPlayerLeftRoom(const RoomMember& member) {
  Network* net = Network::Of(engine());
  if (!net) return;
  // The leaver's own client counts it out of the room at the backend, not everyone else's.
  for (NetworkPlayer& p : players) {
    if (p.roomPlayer.actorNumber != member.actorNumber) continue;
    if (Player* c = p.player.get()) {
      // The service lets the master remove another member's object; everyone else
      // drops its copy now rather than wait for the master's removal to arrive.
      if (net->IsMasterClient()) {
        net->Destroy(c->netView);
      } else {
        if (c->netView) leftViews_.push_back(c->netView->viewId);
        engine().Destroy(&c->gameObject());
      }
    }
    break;
  }
  if (net->Room().MemberCount() == 1) {
    if (NetworkManager* nm = networkManager.get()) nm->HostBackToMenu();
    else engine().LoadScene("Menu");
  }
}

}  // namespace rumble
