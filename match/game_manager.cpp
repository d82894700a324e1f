#include "match/game_manager.h"

#include <cassert>

#include "maps/map_loader.h"
#include "match/player_manager.h"
#include "net/network_manager.h"
#include "net/remote_calls.h"
#include "net/view_ids.h"
#include "platform/core/engine.h"
#include "platform/net/network.h"
#include "player/player.h"
#include "player/player_ui.h"

namespace rumble {

GameManagerStatics& GameManager::statics() { return Engine::Current().Globals<GameManagerStatics>(); }

void GameManager::Awake() {
  if (!ClaimSlot()) return;
  assert(netView && "the match controller is handed its network view");
  assert(mapLoader && "the match controller is handed the map builder");
  assert(playerManager && "the match controller is handed the roster");
  gameState = GameState::Initiation;
  calls::StartGame.Receive(*netView, this, &GameManager::StartGame);
  calls::WinGame.Receive(*netView, this, &GameManager::WinGame);
}

void GameManager::OnEnable() {
  mapToken_ = onMapLoaded.Subscribe([this] { OnMapLoaded(); });
  readyToken_ = playerManager->onPlayersReady.Subscribe([this] { OnPlayersReady(); });
  builtToken_ = mapLoader->onMapBuilt.Subscribe([this](const std::vector<Vec3>& spawns) {
    spawnPoints = spawns;
    onMapLoaded.Raise();
  });
  subscribed_ = true;
}

void GameManager::OnDisable() {
  if (!subscribed_) return;
  onMapLoaded.Unsubscribe(mapToken_);
  // Either may have gone first when the scene is unloaded.
  if (PlayerManager* pm = playerManager.get()) pm->onPlayersReady.Unsubscribe(readyToken_);
  if (MapLoader* loader = mapLoader.get()) loader->onMapBuilt.Unsubscribe(builtToken_);
  subscribed_ = false;
}

void GameManager::Start() {
  Network* net = Network::Of(engine());
  if (!net || !net->InRoom()) {
    engine().log().Error("Cannot directly play this scene before connecting to network! <b>Start game in Menu scene.</b>");
    return;
  }
  const auto mode = RoomInt(*net, room_keys::kGameMode);
  const auto prop = RoomInt(*net, room_keys::kGameModeProp);
  if (mode) gameMode = static_cast<GameModeType>(*mode);
  if (mode && prop) {
    if (gameMode == GameModeType::TimeBased) timeLimit = static_cast<float>(*prop);
    else if (gameMode == GameModeType::ScoreBased) winningScore = *prop;
  }
  if (!mode) {
    engine().log().Error("The room has no game mode set; the match is played to {} kills", winningScore);
  } else if (!prop) {
    if (gameMode == GameModeType::TimeBased)
      engine().log().Error("The room's game mode has no length set; the match lasts {} seconds", timeLimit);
    else
      engine().log().Error("The room's game mode has no kill goal set; the match is played to {} kills", winningScore);
  }

  sceneRoomTime_ = net->RoomTime();
  mapLoader->LoadMap(RoomText(*net, room_keys::kMap).value_or(""));
}

void GameManager::OnMapLoaded() {
  minYKillPos = mapLoader->GetLowestPoint() - 4.0f;
  Network* net = Network::Of(engine());
  if (!net || !net->InRoom()) return;
  if (NetView* manager = net->FindView(view_ids::kNetworkManager)) calls::ImInGame.Send(*manager, CallTarget::AllBuffered);
  else engine().log().Error("There is no network manager to report to");
}

void GameManager::OnPlayersReady() { gameState = GameState::PreGame; }

void GameManager::SendStartGame() {
  Network* net = Network::Of(engine());
  if (!net) return;
  if (net->InRoom())
    net->SetRoomProperties({{room_keys::kStartTime, static_cast<float>(net->RoomTime())},
                            {room_keys::kWinner, int32_t{-1}},
                            {room_keys::kScores, std::string()}});
  calls::StartGame.Send(*netView, CallTarget::All);
}

void GameManager::StartGame() {
  // Each member's start is when the call reached it, one trip after the host's: the next
  // master's limit then ends the match a trip later at most. The room's start time stands in
  // for a call that was missed (see OnResumed).
  gameState = GameState::Playing;
  startTime = engine().Now();
  onGameStart.Raise();
}

std::string GameManager::ScoresText() const {
  std::string scores;
  for (const NetworkPlayer& p : playerManager->players) {
    if (!scores.empty()) scores += ',';
    const Player* c = p.player.get();
    scores += std::to_string(c ? c->score : 0);
  }
  return scores;
}

void GameManager::RecordScores() {
  Network* net = Network::Of(engine());
  if (!net || !net->IsMasterClient()) return;
  net->SetRoomProperties({{room_keys::kScores, ScoresText()}});
}

void GameManager::ApplyRoomScores(const Network& net) {
  const auto scores = ParseScores(RoomText(net, room_keys::kScores).value_or(""));
  std::vector<NetworkPlayer>& players = playerManager->players;
  for (size_t i = 0; i < scores.size() && i < players.size(); ++i) {
    // An entry that is no count of kills leaves the character's own count.
    Player* c = players[i].player.get();
    if (c && scores[i] && c->score != *scores[i]) {
      c->score = *scores[i];
      if (c->ui) c->ui->UpdateScore();
    }
  }
}

void GameManager::OnResumed() {
  Network* net = Network::Of(engine());
  if (!net || !net->InRoom()) return;
  const auto start = RoomFloat(*net, room_keys::kStartTime);
  const bool started = start && *start >= sceneRoomTime_;
  if (gameState == GameState::PreGame && started) {
    // The match began while we were away: it runs from the room's start time.
    StartGame();
    startTime = engine().Now() - static_cast<float>(net->RoomTime() - *start);
  }
  if (gameState != GameState::Playing || !started) return;
  // Kills are not kept for a member who was away; the master's count is.
  ApplyRoomScores(*net);
  const auto winner = RoomInt(*net, room_keys::kWinner);
  if (winner && *winner >= 0) WinGame(*winner);
}

void GameManager::Update() {
  if (gameState != GameState::Playing || gameMode != GameModeType::TimeBased) return;
  Network* net = Network::Of(engine());
  if (!net || !net->IsMasterClient()) return;
  if (engine().Now() > startTime + timeLimit) CheckWinCondition();
}

float GameManager::TimeRemaining() const { return startTime + timeLimit - engine().Now(); }

Player* GameManager::GetWinningPlayer() const {
  const int id = GetWinningPlayerID();
  return id < 0 ? nullptr : playerManager->players[static_cast<size_t>(id)].player.get();
}

int GameManager::GetWinningPlayerID() const {
  const std::vector<NetworkPlayer>& players = playerManager->players;
  if (players.empty()) return -1;
  int best = 0;
  auto scoreOf = [&](size_t i) {
    const Player* p = players[i].player.get();
    return p ? p->score : -1;  // a departed member's character no longer leads
  };
  for (size_t i = 1; i < players.size(); ++i) {
    if (scoreOf(i) > scoreOf(static_cast<size_t>(best))) best = static_cast<int>(i);
  }
  return best;
}

bool GameManager::WinConditionHolds(const Player* leader) const {
  switch (gameMode) {
    case GameModeType::TimeBased: return engine().Now() > startTime + timeLimit;
    case GameModeType::ScoreBased: return leader && leader->score >= winningScore;
  }
  return false;  // an unknown mode is never won; only leaving ends such a match
}

void GameManager::CheckWinCondition() {
  if (gameState != GameState::Playing) return;
  const int leaderId = GetWinningPlayerID();
  if (leaderId < 0) return;
  if (!WinConditionHolds(playerManager->players[static_cast<size_t>(leaderId)].player.get())) return;
  // The scores at the moment of the win go with the winner: they reach every member before
  // "WinGame" does, and are the final ones there too.
  if (Network* net = Network::Of(engine()); net && net->InRoom())
    net->SetRoomProperties({{room_keys::kWinner, int32_t{leaderId}}, {room_keys::kScores, ScoresText()}});
  calls::WinGame.Send(*netView, CallTarget::All, leaderId);
}

void GameManager::WinGame(int winningPlayer) {
  // A match is won once: a later word (a resume that reads the room's winner) changes nothing.
  if (gameState == GameState::EndGame) return;
  gameState = GameState::EndGame;
  // A kill that reached this client before the win but the master only after it does not
  // count: the final scores are the master's at the moment of the win.
  if (Network* net = Network::Of(engine()); net && net->InRoom() && !net->IsMasterClient()) ApplyRoomScores(*net);
  onGameWin.Raise(winningPlayer);
  engine().Invoke(this, endGameHangTime, [this] { GoBackToMenu(); });
}

void GameManager::GoBackToMenu() {
  if (leaving_) return;  // the hang-time timer and the leave control may both ask
  leaving_ = true;
  // The player stays in the room (the lobby opens again), so the room's count at the backend
  // stays as it is; a player who left the match early leaves the room from the lobby.
  NetworkManager* nm = networkManager.get();
  if (!nm) {
    engine().LoadScene("Menu");
    return;
  }
  // A won match is over for everyone: its host clears the room of it, so that whoever joins
  // the lobby meanwhile is not sent its characters.
  if (gameState == GameState::EndGame && !statics().GameEnded) nm->ClearLastMatch();
  nm->HostBackToMenu();
}

void GameManager::LeaveGame() {
  statics().GameEnded = true;
  GoBackToMenu();
}

}  // namespace rumble
