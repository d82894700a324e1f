#include "match/game_ui.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <string>

#include "match/game_manager.h"
#include "match/player_manager.h"
#include "online/account.h"
#include "online/database_manager.h"
#include "platform/core/engine.h"
#include "platform/net/network.h"
#include "player/player.h"
#include "player/player_ui.h"

namespace rumble {

void GameUI::Awake() {
  if (!ClaimSlot()) return;
  assert(gameManager && playerManager && "the match HUD is handed the match controller and the roster");
  assert(headerText && centerText && "the match HUD is handed its header and centre lines");
  assert(databaseManager && "the match HUD is handed the backend client");
}

void GameUI::OnEnable() {
  readyToken_ = playerManager->onPlayersReady.Subscribe([this] { OnPlayersReady(); });
  winToken_ = gameManager->onGameWin.Subscribe([this](int winner) { OnGameWin(winner); });
  subscribed_ = true;
}

void GameUI::OnDisable() {
  if (!subscribed_) return;
  // Either may have gone first when the scene is unloaded.
  if (PlayerManager* pm = playerManager.get()) pm->onPlayersReady.Unsubscribe(readyToken_);
  if (GameManager* gm = gameManager.get()) gm->onGameWin.Unsubscribe(winToken_);
  subscribed_ = false;
}

void GameUI::Start() {
  Network* net = Network::Of(engine());
  const size_t members = net && net->InRoom() ? static_cast<size_t>(net->Room().MemberCount()) : 0;
  for (size_t i = 0; i < playerUIs.size(); ++i) {
    if (GameObject* panel = playerUIs[i].get()) panel->SetActive(i < members);
  }
  centerText->SetShown(false);
  if (GameObject* panel = winPanel.get()) panel->SetActive(false);
}

void GameUI::Update() {
  const GameManager& gm = *gameManager;
  if (gm.gameState != GameState::Playing || gm.gameMode != GameModeType::TimeBased) return;
  // Cut toward zero: 59.7 s shows "59"; the last second, and a moment past it, show "0".
  headerText->text = std::to_string(static_cast<int>(std::trunc(gm.TimeRemaining())));
}

void GameUI::OnPlayersReady() { engine().StartRoutine(this, Countdown(3)); }

// The routine belongs to this component, so it ends with the scene: the scene's widgets and
// managers are there at every resumption.
Routine GameUI::Countdown(int startValue) {
  centerText->SetShown(true);
  for (int n = startValue; n != 0; --n) {
    centerText->text = std::to_string(n);
    co_await Wait(1.0f);
  }
  centerText->SetShown(false);
  Network* net = Network::Of(engine());
  if (net && net->IsMasterClient()) gameManager->SendStartGame();
}

std::string GameUI::ResultsLines() const {
  struct Line {
    std::string name;
    int kills;
  };
  std::vector<Line> lines;
  for (const NetworkPlayer& entry : playerManager->players) {
    if (const Player* p = entry.player.get()) lines.push_back({entry.roomPlayer.nickName, p->score});
  }
  std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.kills > b.kills; });
  std::string text;
  for (const Line& l : lines) {
    if (!text.empty()) text += '\n';
    text += l.name + ": " + std::to_string(l.kills) + (l.kills == 1 ? " kill" : " kills");
  }
  return text;
}

void GameUI::OnGameWin(int winningPlayer) {
  Text& center = *centerText;
  center.SetShown(true);
  if (GameObject* panel = winPanel.get()) panel->SetActive(true);
  NetworkPlayer* entry = playerManager->GetPlayer(winningPlayer);
  const std::string winnerName = entry ? entry->roomPlayer.nickName : std::string();
  // The win is credited to the account logged in on the winner's own client, whatever nick
  // name it plays under; no client credits another player.
  const std::string& myName = Account(engine()).Myname;
  const bool loggedIn = !myName.empty() && DatabaseManager::KeptSession(engine()).user == myName;
  if (entry && entry->roomPlayer.isLocal && loggedIn) {
    // Not waited for: with a backend that is slow to answer the match would stand still.
    databaseManager->UpdatePoints(myName, "5", nullptr);
  }
  center.text = winnerName + " Wins";
  if (Text* results = resultsText.get()) {
    results->text = ResultsLines();
    results->SetShown(!results->text.empty());
  }
  if (winningPlayer >= 0 && static_cast<size_t>(winningPlayer) < playerUIs.size()) {
    if (GameObject* panel = playerUIs[static_cast<size_t>(winningPlayer)].get()) {
      if (PlayerUI* ui = panel->GetComponent<PlayerUI>()) center.color = ui->playerColor;
    }
  }
}

}  // namespace rumble
