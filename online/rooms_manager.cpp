/*
 * Turns one backend reply into the rows of the room list and sends a button press on to the
 * joinRoom hook. ListRooms gives the loader the screen's objects, the request and ShowRows, which
 * receives the reply text. A row's button keeps its room's code and passes it to JoinRoom.
 */
#include "online/rooms_manager.h"

#include "base/text.h"
#include "online/database_manager.h"
#include "online/list_rows.h"
#include "platform/core/engine.h"
#include "platform/ui/widgets.h"

namespace rumble {

namespace {

Text* LabelOf(GameObject* obj) { return obj ? obj->GetComponentInChildren<Text>() : nullptr; }

// Null past the last child, and LabelOf takes null, so an optional child of a row needs no check
// of its own.
GameObject* Child(GameObject& obj, size_t index) {
  return index < obj.children().size() ? obj.children()[index] : nullptr;
}

}  // namespace

void RoomsManager::ListRooms() {
  loader_.Open(*this, {RoomsListParent, RoomsListScreen, LoadingText},
               list_rows::FetchWith(databaseManager, &DatabaseManager::GetRooms), &RoomsManager::ShowRows);
}

void RoomsManager::ShowRows(const std::string& reply) {
  GameObject* parent = RoomsListParent.get();
  const nlohmann::json rows = list_rows::ParseRows(engine(), reply, "room list").value_or(nlohmann::json::array());
  int shown = 0;
  for (size_t i = 0; i < rows.size() && parent; ++i) {
    const int n = static_cast<int>(i) + 1;  // rooms are numbered as listed, shown or not
    const std::string code = list_rows::MemberText(rows[i], "Code");
    const std::optional<int32_t> players = text::ParseInteger<int32_t>(list_rows::MemberText(rows[i], "Players"), text::IntegerForm::Padded);
    if (!players) {
      engine().log().Error("Room {} of the list has no player count; it is left out", n);
      continue;
    }
    if (*players <= 0) continue;
    // The place in the list comes from shown, not n, so skipped rooms leave no gap: player counts
    // 2, 0, 3 give Room 1 at place 0 and Room 3 at place 1.
    GameObject* row = list_rows::MakeRow(engine(), RoomSlot, *parent, shown++, rowStep);
    if (!row) continue;
    if (Text* label = LabelOf(Child(*row, 0))) label->text = "Room " + std::to_string(n);
    // A third child, where the row has one, tells the code, how full the room is and its map
    // (a backend that keeps no map lists rows without one).
    if (Text* detail = LabelOf(Child(*row, 2))) {
      detail->text = code + "   " + std::to_string(*players) + " of " + std::to_string(kFullRoom);
      if (const std::string map = list_rows::MemberText(rows[i], "Map"); !map.empty()) detail->text += "   " + map;
    }
    GameObject* join = Child(*row, 1);
    Button* button = join ? join->GetComponent<Button>() : nullptr;
    if (!button) continue;
    // The press comes after this function has returned, so the handler holds a Ref, which may be
    // null by then, and its own copy of the code.
    Ref<RoomsManager> self(this);
    button->onClick.Subscribe([self, code] {
      if (RoomsManager* rooms = self.get()) rooms->JoinRoom(code);
    });
    if (*players == kFullRoom) {
      button->clickable = false;
      if (GameObject* labelObj = Child(*join, 0)) {
        if (Text* label = labelObj->GetComponent<Text>()) label->text = "Full";
      }
    }
  }
  if (shown == 0) {
    if (Text* t = LoadingText.get()) t->text = kNoRooms;
  }
}

void RoomsManager::JoinRoom(const std::string& code) {
  // The screen closes below whatever the hook returns, and also when none is set.
  if (!joinRoom) engine().log().Error("Nothing joins rooms from the list; room {} is not joined", code);
  else joinRoom(code);
  if (GameObject* screen = RoomsListScreen.get()) screen->SetActive(false);
}

}  // namespace rumble
