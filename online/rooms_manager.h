#pragma once
// The room list screen: the open rooms from the web backend, one row per room with
// players, each with a join button ("Full" and switched off for a full room).
#include <cstdint>
#include <functional>
#include <string>

#include "online/list_rows.h"
#include "platform/core/component.h"
#include "platform/core/ref.h"
#include "platform/core/vec.h"

namespace rumble {

class DatabaseManager;
class GameObject;
class Text;

class RoomsManager : public Component {
 public:
  static constexpr int kFullRoom = 4;  // the default room size
  static constexpr char kNoRooms[] = "No open rooms";  // the list's line when no room has players

  // --- scene settings -------------------------------------------------------------------
  // Template path of a row: its first child holds the label, its second the join button,
  // whose own first child holds the button's label; a third, if any, the room's code, count
  // and map.
  std::string RoomSlot;
  Ref<GameObject> RoomsListParent;
  Ref<GameObject> RoomsListScreen;
  Ref<DatabaseManager> databaseManager;
  Vec3 rowStep{0, 56, 0};
  Ref<Text> LoadingText;  // says so while the backend is still to answer, and when no room is open
  // Asks the room service to join a room by its code; false when the join was not sent (the
  // scene builder hands over the network manager's join, and tells the player of a refusal).
  std::function<bool(const std::string& code)> joinRoom;

  // Rebuilds the rows from one backend request and shows the screen. While the backend has
  // not answered, the screen shows without rows and says it is loading.
  void ListRooms();
  // Join button of a row: asks to join through joinRoom, hides the list at once.
  void JoinRoom(const std::string& code);

 private:
  // Makes the rows of a reply (the loader has emptied the list).
  void ShowRows(const std::string& reply);
  list_rows::LatestRequest loader_;
};

}  // namespace rumble
