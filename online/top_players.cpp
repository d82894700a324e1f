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
  loader_.Open(*this, {PlayerListParent, PlayerListScreen, LoadingText},
               list_rows::FetchWith(databaseManager, &DatabaseManager::GetTopPlayers), &TopPlayers::ShowRows);
}

void TopPlayers::ShowRows(const std::string& reply) {
  const std::optional<nlohmann::json> parsed = list_rows::ParseRows(engine(), reply, "leaderboard");
  const nlohmann::json rows = parsed.value_or(nlohmann::json::array());
  // A backend that answered with no users says so; a failed request (an empty reply) or a
  // broken one shows the panel without rows and without a line.
  if (parsed && parsed->empty() && !reply.empty()) {
    if (Text* t = LoadingText.get()) t->text = kNoScores;
  }
  GameObject* parent = PlayerListParent.get();
  if (!parent) return;
  const int count = std::min<int>(static_cast<int>(rows.size()), kMaxRows);
  for (int i = 0; i < count; ++i) {
    GameObject* row = list_rows::MakeRow(engine(), PlayerSlot, *parent, i, rowStep);
    TopPlayer* entry = row ? row->GetComponent<TopPlayer>() : nullptr;
    if (!entry) continue;
    entry->FillData(std::to_string(i + 1), list_rows::MemberText(rows[i], "PlayerName"),
                    list_rows::MemberText(rows[i], "Points"));
  }
}

}  // namespace rumble
