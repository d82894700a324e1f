#include "match/game_ui.h"

#include <cmath>
#include <string>

#include "match/game_manager.h"
#include "match/player_manager.h"
#include "online/account.h"
#include "online/database_manager.h"
#include "platform/core/engine.h"
#include "platform/net/network.h"
#include "player/player_ui.h"

namespace rumble {

GameUI* GameUI::inst() { return Engine::Current().Instance<GameUI>(); }

void GameUI::Awake() {
  if (!engine().ClaimInstance(this)) {
    engine().Destroy(&gameObject());
    return;
  }
}

void GameUI::OnEnable() {
  GameManager* gm = engine().Instance<GameManager>();
  if (!gm) return;
  readyToken_ = gm->onPlayersReady.Subscribe([this] { OnPlayersReady(); });
  winToken_ = gm->onGameWin.Subscribe([this](int winner) { OnGameWin(winner); });
  subscribed_ = true;
}

void GameUI::OnDisable() {
  if (!subscribed_) return;
  if (GameManager* gm = engine().Instance<GameManager>()) {
    gm->onPlayersReady.Unsubscribe(readyToken_);
    gm->onGameWin.Unsubscribe(winToken_);
  }
  subscribed_ = false;
}

void GameUI::Start() {
  Network* net = Network::Of(engine());
  const size_t members = net && net->InRoom() ? static_cast<size_t>(net->Room().MemberCount()) : 0;
  for (size_t i = 0; i < playerUIs.size(); ++i) {
    if (GameObject* panel = playerUIs[i].get()) panel->SetActive(i < members);
  }
  if (Text* center = centerText.get()) center->SetShown(false);
}

void GameUI::Update() {
  GameManager* gm = engine().Instance<GameManager>();
  Text* header = headerText.get();
  if (!gm || !header || gm->gameState != GameState::Playing || gm->gameMode != GameModeType::TimeBased) return;
  // Cut toward zero: 59.7 s shows "59"; the last second, and a moment past it, show "0".
  header->text = std::to_string(static_cast<int>(std::trunc(gm->TimeRemaining())));
}

void GameUI::OnPlayersReady() { engine().StartRoutine(this, Countdown(3)); }

Routine GameUI::Countdown(int startValue) {
  Text* center = centerText.get();
  if (center) center->SetShown(true);
  for (int n = startValue; n != 0; --n) {
    if ((center = centerText.get())) center->text = std::to_string(n);
    co_await Wait(1.0f);
  }
  if ((center = centerText.get())) center->SetShown(false);
  Network* net = Network::Of(engine());
  GameManager* gm = engine().Instance<GameManager>();
  if (net && net->IsMasterClient() && gm && gm->netView) gm->SendStartGame();
}

void GameUI::OnGameWin(int winningPlayer) {
  Text* center = centerText.get();
  if (center) center->SetShown(true);
  PlayerManager* pm = engine().Instance<PlayerManager>();
  NetworkPlayer* entry = pm ? pm->GetPlayer(winningPlayer) : nullptr;
  const std::string winnerName = entry ? entry->roomPlayer.nickName : std::string();
  // The win is credited to the account logged in on the winner's own client, whatever nick
  // name it plays under; no client credits another player.
  const std::string& myName = Account(engine()).Myname;
  const bool loggedIn = !myName.empty() && DatabaseManager::KeptSession(engine()).user == myName;
  if (entry && entry->roomPlayer.isLocal && loggedIn) {
    // Not waited for: with a backend that is slow to answer the match would stand still.
    if (DatabaseManager* db = databaseManager.get()) db->UpdatePoints(myName, "5", nullptr);
  }
  if (!center) return;
  center->text = winnerName + " Wins";
  if (winningPlayer >= 0 && static_cast<size_t>(winningPlayer) < playerUIs.size()) {
    if (GameObject* panel = playerUIs[static_cast<size_t>(winningPlayer)].get()) {
      if (PlayerUI* ui = panel->GetComponent<PlayerUI>()) center->color = ui->playerColor;
    }
  }
}

}  // namespace rumble
