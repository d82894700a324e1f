#include "menu/list_screens.h"

#include "menu/menu_widgets.h"
#include "online/rooms_manager.h"
#include "online/top_players.h"
#include "platform/core/engine.h"

namespace rumble {
namespace {

// Plain references for the builders to turn into Refs at once; they are not for keeping, as they
// do not notice when an object is destroyed.
struct ListScreen {
  GameObject& screen;
  GameObject& rows;
  Text& loading;
};

ListScreen BuildListScreen(MenuWidgets& ui, const char* name, float width, const char* titleName, const char* title,
                           const char* rowsName, float rowsY) {
  constexpr int kList = kMenuListOrder;
  // Clear of the banners along the top and bottom edges.
  GameObject& screen = ui.Box(name, nullptr, {0, 20}, {width, 560}, "panel", kList).gameObject();
  // Under the panel's picture a solid sheet of its colour, so that nothing of the menu behind
  // shows through it (its picture is not quite opaque, and scaled it may leave seams).
  Image& sheet = ui.Box("Sheet", &screen, {0, 0}, {width - 24, 536}, "", kList - 1);
  sheet.color = kMenuPanel;
  ui.Label(titleName, &screen, {0, -245}, title, 34, kList).bold = true;
  GameObject& rows = ui.Group(rowsName, &screen, {0, rowsY}).gameObject();
  // Where the first row will be, until the backend has answered.
  Text& loading = ui.Label("Loading", &screen, {0, rowsY}, "", 24, kList, {400, 36});
  loading.color = kMenuHint;
  Ref<GameObject> self = screen.ref();
  ui.Press("Close", &screen, {0, 238}, "Close", kList, {220, 50}).onClick.Subscribe([self] {
    if (self) self->SetActive(false);
  });
  screen.SetActive(false);
  return {screen, rows, loading};
}

// A row's panel, under its texts and buttons.
void RowPanel(GameObject& o, Vec2 size) {
  auto& back = o.AddComponent<Image>();
  back.sprite = "panel";
  back.size = size;
  back.drawOrder = kMenuListOrder + 1;
  // Keeps the panel from taking clicks, so it cannot catch those meant for a button.
  back.raycastTarget = false;
}

}  // namespace

void RegisterListRowTemplates(Engine& engine) {
  engine.RegisterTemplate("Menu/TopPlayerRow", [](GameObject& o) {
    MenuWidgets ui{o.engine()};
    RowPanel(o, {500, 40});
    auto& row = o.AddComponent<TopPlayer>();
    row.Rank = Ref<Text>(&ui.Label("Rank", &o, {-205, 0}, "", 24, kMenuListOrder + 1, {60, 36}));
    row.Name = Ref<Text>(&ui.Label("Name", &o, {-30, 0}, "", 24, kMenuListOrder + 1, {260, 36}));
    row.Name->shrinkToFit = true;
    row.Points = Ref<Text>(&ui.Label("Points", &o, {185, 0}, "", 24, kMenuListOrder + 1, {110, 36}));
  });
  engine.RegisterTemplate("Menu/RoomRow", [](GameObject& o) {
    MenuWidgets ui{o.engine()};
    RowPanel(o, {520, 50});
    ui.Label("Label", &o, {-195, 0}, "", 26, kMenuListOrder + 1, {110, 40});  // first child: the row's label
    ui.Press("Join", &o, {195, 0}, "Join", kMenuListOrder + 2, {110, 40});    // second child: the join button
    Text& detail = ui.Label("Detail", &o, {-5, 0}, "", 20, kMenuListOrder + 1, {260, 40});  // code, count and map
    detail.color = kMenuHint;
    detail.shrinkToFit = true;
  });
}

void BuildTopPlayersScreen(MenuWidgets& ui, TopPlayers& top) {
  const ListScreen list = BuildListScreen(ui, "PlayerListScreen", 580, "TopTitle", "Top Players", "PlayerList", -210);
  top.PlayerListScreen = list.screen.ref();
  top.PlayerListParent = list.rows.ref();
  top.LoadingText = Ref<Text>(&list.loading);
  top.PlayerSlot = "Menu/TopPlayerRow";
  // Rows are 40 high, so a step of 44 leaves a gap of 4.
  top.rowStep = {0, 44, 0};
}

void BuildRoomsScreen(MenuWidgets& ui, RoomsManager& rooms) {
  const ListScreen list = BuildListScreen(ui, "RoomsListScreen", 560, "RoomsTitle", "Open Rooms", "RoomsList", -205);
  rooms.RoomsListScreen = list.screen.ref();
  rooms.RoomsListParent = list.rows.ref();
  rooms.LoadingText = Ref<Text>(&list.loading);
  rooms.RoomSlot = "Menu/RoomRow";
  rooms.rowStep = {0, 58, 0};
}

}  // namespace rumble
