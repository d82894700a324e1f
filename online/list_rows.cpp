/*
 * Turns a list reply into JSON rows and member texts, and empties, shows and refills the container
 * they go in. For an answered opening, LatestRequest calls Show first and the screen's fill
 * function after it, so new rows always land in a cleared container.
 */
#include "online/list_rows.h"

#include "online/database_manager.h"
#include "platform/core/engine.h"

namespace rumble::list_rows {

std::optional<nlohmann::json> ParseRows(Engine& engine, const std::string& reply, const char* what) {
  // DatabaseManager gives "" for a failure it has already logged, so this counts as an empty list
  // without a second error.
  if (reply.empty()) return nlohmann::json::array();
  nlohmann::json rows = nlohmann::json::parse(reply, nullptr, /*allow_exceptions=*/false);
  if (!rows.is_array()) {
    engine.log().Error("The {} from the backend is not a list; showing none", what);
    return std::nullopt;
  }
  return rows;
}

std::string MemberText(const nlohmann::json& row, const char* key) {
  if (!row.is_object()) return "";
  const auto it = row.find(key);
  if (it == row.end() || it->is_null()) return "";
  if (it->is_string()) return it->get<std::string>();
  // A number 12 becomes "12". Strings are returned above because dump would put quotes around
  // them.
  return it->dump();
}

void Clear(Engine& engine, GameObject& parent) {
  // A copy: the list changes as children leave.
  const std::vector<GameObject*> children = parent.children();
  for (GameObject* child : children) {
    // Destruction waits for the end of the frame; without this the old rows would show among the
    // new ones until then.
    child->SetActive(false);
    engine.Destroy(child);
  }
}

Fetch FetchWith(const Ref<DatabaseManager>& db, void (DatabaseManager::*request)(std::function<void(std::string)>)) {
  if (!db) return {};
  return [db, request](std::function<void(std::string)> done) {
    if (DatabaseManager* d = db.get()) (d->*request)(std::move(done));
    else done("");
  };
}

void LatestRequest::Show(Engine& engine, const ListScreenParts& parts, bool loading) {
  if (GameObject* rows = parts.rows.get()) Clear(engine, *rows);
  if (Text* t = parts.loading.get()) t->text = loading ? kLoading : "";
  if (GameObject* screen = parts.screen.get()) screen->SetActive(true);
}

// With a step of (0, -40, 0), index 0 sits on the pivot and index 3 at (0, -120, 0).
GameObject* MakeRow(Engine& engine, const std::string& templatePath, GameObject& parent, int index, Vec3 step) {
  // Rows are laid out down the container; the UI has no layout groups.
  return engine.Instantiate(templatePath, {}, 0, &parent,
                            [&](GameObject& row) { row.SetLocalPosition(step * static_cast<float>(index)); });
}

}  // namespace rumble::list_rows
