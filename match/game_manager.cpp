#include "match/game_manager.h"

#include "maps/map_loader.h"
#include "match/player_manager.h"
#include "net/network_manager.h"
#include "net/view_ids.h"
#include "platform/core/engine.h"
#include "platform/net/network.h"
#include "player/player.h"
#include "player/player_ui.h"

namespace rumble {

GameManager* GameManager::inst() { return Engine::Current().Instance<GameManager>(); }

GameManagerStatics& GameManager::statics() { return Engine::Current().Globals<GameManagerStatics>(); }

void GameManager::Awake() {
  if (!engine().ClaimInstance(this)) {
    engine().Destroy(&gameObject());
    return;
  }
  engine().SetInstance<Arena>(this);
  gameState = GameState::Initiation;
  if (!netView) netView = GetComponent<NetView>();
  if (netView) {
    netView->RegisterRpc("StartGame", this, &GameManager::StartGame);
    netView->RegisterRpc("WinGame", this, &GameManager::WinGame);
  }
}

void GameManager::OnEnable() {
  mapToken_ = onMapLoaded.Subscribe([this] { OnMapLoaded(); });
  readyToken_ = onPlayersReady.Subscribe([this] { OnPlayersReady(); });
  if (!mapLoader) mapLoader = Ref<MapLoader>(engine().Instance<MapLoader>());
  if (MapLoader* loader = mapLoader.get()) {
    builtToken_ = loader->onMapBuilt.Subscribe([this](const std::vector<Vec3>& spawns) {
      spawnPoints = spawns;
      onMapLoaded.Raise();
    });
  }
  subscribed_ = true;
}

void GameManager::OnDisable() {
  if (!subscribed_) return;
  onMapLoaded.Unsubscribe(mapToken_);
  onPlayersReady.Unsubscribe(readyToken_);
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
  const std::string mapName = RoomText(*net, room_keys::kMap).value_or("");
  if (MapLoader* loader = mapLoader.get()) loader->LoadMap(mapName);
  else engine().log().Error("There is no map builder in this scene");
}

void GameManager::OnMapLoaded() {
  MapLoader* loader = mapLoader.get();
  minYKillPos = (loader ? loader->GetLowestPoint() : 0.0f) - 4.0f;
  Network* net = Network::Of(engine());
  if (!net || !net->InRoom()) return;
  if (NetView* manager = net->FindView(view_ids::kNetworkManager)) manager->RPC("ImInGame", CallTarget::AllBuffered);
  else engine().log().Error("There is no network manager to report to");
}

void GameManager::OnPlayersReady() { gameState = GameState::PreGame; }

void GameManager::SendStartGame() {
  Network* net = Network::Of(engine());
  if (!net || !netView) return;
  if (net->InRoom())
    net->SetRoomProperties({{room_keys::kStartTime, static_cast<float>(net->RoomTime())},
                            {room_keys::kWinner, int32_t{-1}},
                            {room_keys::kScores, std::string()}});
  netView->RPC("StartGame", CallTarget::All);
}

void GameManager::StartGame() {
  // Each member's start is when the call reached it, one trip after the host's: the next
  // master's limit then ends the match a trip later at most. The room's start time stands in
  // for a call that was missed (see OnResumed).
  gameState = GameState::Playing;
  startTime = engine().Now();
  onGameStart.Raise();
}

void GameManager::RecordScores() {
  Network* net = Network::Of(engine());
  PlayerManager* pm = engine().Instance<PlayerManager>();
  if (!net || !net->IsMasterClient() || !pm) return;
  std::string scores;
  for (const NetworkPlayer& p : pm->players) {
    if (!scores.empty()) scores += ',';
    const Player* c = p.player.get();
    scores += std::to_string(c ? c->score : 0);
  }
  net->SetRoomProperties({{room_keys::kScores, scores}});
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
  if (PlayerManager* pm = engine().Instance<PlayerManager>()) {
    const auto scores = ParseScores(RoomText(*net, room_keys::kScores).value_or(""));
    for (size_t i = 0; i < scores.size() && i < pm->players.size(); ++i) {
      // An entry that is no count of kills leaves the character's own count.
      Player* c = pm->players[i].player.get();
      if (c && scores[i] && c->score != *scores[i]) {
        c->score = *scores[i];
        if (c->ui) c->ui->UpdateScore();
      }
    }
  }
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
  PlayerManager* pm = engine().Instance<PlayerManager>();
  return id < 0 || !pm ? nullptr : pm->players[static_cast<size_t>(id)].player.get();
}

int GameManager::GetWinningPlayerID() const {
  PlayerManager* pm = engine().Instance<PlayerManager>();
  if (!pm || pm->players.empty()) return -1;
  int best = 0;
  auto scoreOf = [&](size_t i) {
    const Player* p = pm->players[i].player.get();
    return p ? p->score : -1;  // a departed member's character no longer leads
  };
  for (size_t i = 1; i < pm->players.size(); ++i) {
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
  PlayerManager* pm = engine().Instance<PlayerManager>();
  if (leaderId < 0 || !pm) return;
  if (!WinConditionHolds(pm->players[static_cast<size_t>(leaderId)].player.get())) return;
  if (!netView) return;
  if (Network* net = Network::Of(engine()); net && net->InRoom())
    net->SetRoomProperties({{room_keys::kWinner, int32_t{leaderId}}});
  netView->RPC("WinGame", CallTarget::All, leaderId);
}

void GameManager::WinGame(int winningPlayer) {
  gameState = GameState::EndGame;
  onGameWin.Raise(winningPlayer);
  engine().Invoke(this, endGameHangTime, [this] { GoBackToMenu(); });
}

void GameManager::GoBackToMenu() {
  if (leaving_) return;  // the hang-time timer and the leave control may both ask
  leaving_ = true;
  // The player stays in the room (the lobby opens again), so the room's count at the backend
  // stays as it is; a player who left the match early leaves the room from the lobby.
  NetworkManager* nm = engine().Instance<NetworkManager>();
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
