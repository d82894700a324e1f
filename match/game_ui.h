#pragma once
// The match overlay: one panel per member, a header that counts down a timed
// match, and a centre line that counts "3", "2", "1" before the start (the
// host then sends "StartGame") and names the winner at the end. The scene builder hands it the
// match controller, the roster, its two lines and the backend client before it awakes.
#include <vector>

#include "platform/core/component.h"
#include "platform/core/events.h"
#include "platform/core/ref.h"
#include "platform/core/routine.h"
#include "platform/core/singleton.h"
#include "platform/ui/widgets.h"

namespace rumble {

class DatabaseManager;
class GameManager;
class PlayerManager;

class GameUI : public Component, public Singleton<GameUI> {
 public:
  std::vector<Ref<GameObject>> playerUIs;  // panel i shows networkID i
  Ref<Text> headerText;
  Ref<Text> centerText;
  Ref<Text> resultsText;             // after the win, every player's final kills (optional)
  Ref<GameObject> winPanel;          // after the win, the panel under those two (optional)
  Ref<DatabaseManager> databaseManager;
  Ref<GameManager> gameManager;      // the match: its state, its clock and its win
  Ref<PlayerManager> playerManager;  // the roster: the winner's name, and when play is ready

  void OnPlayersReady();
  // Shows the winner's name in its panel's colour and, under it, every player's final kills,
  // both on the win panel.
  void OnGameWin(int winningPlayer);
  // The kills of the roster's players at the end, most first (ties in roster order), one
  // line each: "Bot Amber: 5 kills". A player whose character is gone is left out.
  std::string ResultsLines() const;

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void Start() override;
  void Update() override;

 private:
  Routine Countdown(int startValue);
  EventToken readyToken_ = 0, winToken_ = 0;
  bool subscribed_ = false;
};

}  // namespace rumble
