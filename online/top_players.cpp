/*
 * Rebuilds the leaderboard from a backend reply, one TopPlayer row per entry. Each opening takes a
 * new number, and a reply is dropped unless its number is still the latest. With no database
 * manager an empty reply is shown at once, which gives an empty list. The ranks are the positions
 * in the reply; nothing here sorts it.
 */
#include "online/top_players.h"

#include "online/database_manager.h"
#include "online/list_rows.h"
#include "platform/core/engine.h"
#include "platform/ui/widgets.h"

namespace rumble {

void TopPlayer::FillData(const std::string& rank, const std::string& name, const std::string& points) {
  if (Text* t = Name.get()) t->text = name;
  if (Text* t = Points.get()) t->text = points;
  if (Text* t = Rank.get()) t->text = rank;
}

void TopPlayers::ListTopPlayers() {
  const uint64_t ask = ++asked_;
  DatabaseManager* db = databaseManager.get();
  if (!db) {
    ShowRows("");
    return;
  }
  Ref<TopPlayers> self(this);
  db->GetTopPlayers([self, ask](const std::string& reply) {
    if (TopPlayers* top = self.get(); top && top->asked_ == ask) top->ShowRows(reply);
  });
  // Skipped when the reply came inside GetTopPlayers: ShowRows has then made the rows, and
  // clearing here would remove them.
  if (shown_ != ask) {
    if (GameObject* parent = PlayerListParent.get()) list_rows::Clear(engine(), *parent);
    if (Text* t = LoadingText.get()) t->text = list_rows::kLoading;
    if (GameObject* screen = PlayerListScreen.get()) screen->SetActive(true);
  }
}

void TopPlayers::ShowRows(const std::string& reply) {
  shown_ = asked_;
  if (Text* t = LoadingText.get()) t->text.clear();
  const nlohmann::json rows = list_rows::ParseRows(engine(), reply, "leaderboard").value_or(nlohmann::json::array());
  if (GameObject* parent = PlayerListParent.get()) {
    list_rows::Clear(engine(), *parent);
    // A reply of 25 entries gives 10 rows and one of 3 gives 3.
    const int count = std::min<int>(static_cast<int>(rows.size()), kMaxRows);
    for (int i = 0; i < count; ++i) {
      GameObject* row = list_rows::MakeRow(engine(), PlayerSlot, *parent, i, rowStep);
      TopPlayer* entry = row ? row->GetComponent<TopPlayer>() : nullptr;
      if (!entry) continue;
      entry->FillData(std::to_string(i + 1), list_rows::MemberText(rows[i], "PlayerName"),
                      list_rows::MemberText(rows[i], "Points"));
    }
  }
  if (GameObject* screen = PlayerListScreen.get()) screen->SetActive(true);
}

}  // namespace rumble
