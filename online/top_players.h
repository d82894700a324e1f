#pragma once
// The leaderboard screen: the ten best users with their points, rebuilt from the web
// backend each time it is opened, one row (a TopPlayer) per user.
#include <cstdint>
#include <string>

#include "online/account.h"
#include "online/list_rows.h"
#include "platform/core/component.h"
#include "platform/core/ref.h"
#include "platform/core/vec.h"

namespace rumble {

class DatabaseManager;
class GameObject;
class Text;

// One leaderboard row.
class TopPlayer : public Component {
 public:
  Ref<Text> Name;
  Ref<Text> Points;
  Ref<Text> Rank;
  void FillData(const std::string& rank, const std::string& name, const std::string& points);
};

class TopPlayers : public Component {
 public:
  static constexpr int kMaxRows = 10;
  static constexpr char kNoScores[] = "No scores yet";  // the panel's line when the backend has no users

  // --- scene settings -------------------------------------------------------------------
  std::string PlayerSlot;            // template path of a row (carries a TopPlayer)
  Ref<GameObject> PlayerListParent;  // holds the rows; every child goes when the list is rebuilt
  Ref<GameObject> PlayerListScreen;
  Ref<DatabaseManager> databaseManager;
  Vec3 rowStep{0, 44, 0};            // from one row's place to the next one's
  Ref<Text> LoadingText;             // says so while the backend is still to answer, and when it has no users

  // The logged-in user's points as last read at login, per engine.
  static int32_t& MyPoints(Engine& engine = Engine::Current()) { return Account(engine).MyPoints; }

  // Asks the backend once, makes at most ten ranked rows and shows the screen. While the
  // backend has not answered, the screen shows without rows and says it is loading.
  void ListTopPlayers();

 private:
  // Makes the rows of a reply (the loader has emptied the list).
  void ShowRows(const std::string& reply);
  list_rows::LatestRequest loader_;
};

}  // namespace rumble
