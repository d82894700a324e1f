// The leaderboard and the room list built from the real backend's replies.
#include <gtest/gtest.h>

#include "net/network_manager.h"
#include "online/rooms_manager.h"
#include "online/top_players.h"
#include "platform/core/object.h"
#include "platform/ui/widgets.h"
#include "tests/support/online_fixture.h"
#include "tests/support/recording_server.h"

namespace rumble {
namespace {

using test::BackendClient;
using test::LiveBackend;

// A client whose scene holds both list screens, with row templates like the menu's.
struct ListsClient : BackendClient {
  // Both row templates are registered before the managers get their slots, because PlayerSlot and
  // RoomSlot name them by the same strings, "Rows/TopPlayer" and "Rows/Room". A changed string has
  // to change in both places.
  explicit ListsClient(const BackendEndpoint& endpoint) : BackendClient(endpoint) {
    engine.RegisterTemplate("Rows/TopPlayer", [](GameObject& o) {
      auto& row = o.AddComponent<TopPlayer>();
      Engine& e = o.engine();
      row.Rank = Ref<Text>(&e.CreateObject("Rank", &o).AddComponent<Text>());
      row.Name = Ref<Text>(&e.CreateObject("Name", &o).AddComponent<Text>());
      row.Points = Ref<Text>(&e.CreateObject("Points", &o).AddComponent<Text>());
    });
    // The order of creation is a contract with the room tests, which reach the parts by index:
    // child 0 is the label, child 1 the button, child 2 the detail, and the button's own child 0
    // its caption. A part added in between would shift them.
    engine.RegisterTemplate("Rows/Room", [](GameObject& o) {
      Engine& e = o.engine();
      e.CreateObject("Label", &o).AddComponent<Text>();
      GameObject& join = e.CreateObject("Join", &o);
      join.AddComponent<Button>();
      e.CreateObject("JoinLabel", &join).AddComponent<Text>().text = "Join";
      e.CreateObject("Detail", &o).AddComponent<Text>();
    });
    // This scope ends with the constructor, so every test opens a scope of its own on
    // client.engine before it goes on.
    Engine::Scope scope(engine);
    GameObject& root = engine.CreateObject("Lists");
    top = &root.AddComponent<TopPlayers>();
    top->databaseManager = Ref<DatabaseManager>(db);
    top->PlayerSlot = "Rows/TopPlayer";
    top->PlayerListScreen = engine.CreateObject("PlayerListScreen", &root).ref();
    top->PlayerListParent = engine.CreateObject("PlayerList", top->PlayerListScreen.get()).ref();
    // The loading line hangs under the screen and not under the list parent, so Rows() never
    // counts it as a row. The room list below is built the same way.
    top->LoadingText = Ref<Text>(&engine.CreateObject("Loading", top->PlayerListScreen.get()).AddComponent<Text>());
    // The screen starts hidden, so a later activeSelf() that is true shows that the listing itself
    // opened it.
    top->PlayerListScreen->SetActive(false);
    rooms = &root.AddComponent<RoomsManager>();
    rooms->databaseManager = Ref<DatabaseManager>(db);
    rooms->RoomSlot = "Rows/Room";
    rooms->RoomsListScreen = engine.CreateObject("RoomsListScreen", &root).ref();
    rooms->RoomsListParent = engine.CreateObject("RoomsList", rooms->RoomsListScreen.get()).ref();
    rooms->LoadingText = Ref<Text>(&engine.CreateObject("Loading", rooms->RoomsListScreen.get()).AddComponent<Text>());
    rooms->RoomsListScreen->SetActive(false);
  }
  // The rows that stay after this frame's removals.
  std::vector<GameObject*> Rows(GameObject* parent) {
    // A listing that replaces older rows may leave them among the children until the frame ends,
    // so a frame is run before counting. The result is a copy of the child pointers, valid until
    // those rows are removed by a later listing.
    engine.Step(0.02f);
    std::vector<GameObject*> out(parent->children().begin(), parent->children().end());
    return out;
  }
  TopPlayers* top = nullptr;
  RoomsManager* rooms = nullptr;
};

// User i gets i * 10 points, so the best is user11 with 110. Row r holds user 11 - r: row 0 is
// rank 1, and row 9 is rank 10 with user2 and 20 points. The users with 0 and 10 points fall off
// the end.
TEST(TopPlayersTest, TwelveUsersShowTenRankedRowsOnce) {
  LiveBackend backend;
  ListsClient client(backend.endpoint());
  Engine::Scope scope(client.engine);
  for (int i = 0; i < 12; ++i) {
    const std::string name = "user" + std::to_string(i);
    ASSERT_EQ(client.db->InsertUser(name, "pw"), "successful");
    backend.SeedPoints(name, i * 10);
  }
  // The second opening must replace the rows of the first: ten again, not twenty.
  for (int opening = 0; opening < 2; ++opening) {
    client.top->ListTopPlayers();
    EXPECT_TRUE(client.top->PlayerListScreen->activeSelf());
    const auto rows = client.Rows(client.top->PlayerListParent.get());
    // This has to stop the test when it fails, since the loop below reads rows 0 to 9 by index.
    ASSERT_EQ(rows.size(), 10u);
    for (int r = 0; r < 10; ++r) {
      TopPlayer* row = rows[r]->GetComponent<TopPlayer>();
      EXPECT_EQ(row->Rank->text, std::to_string(r + 1));
      EXPECT_EQ(row->Name->text, "user" + std::to_string(11 - r));
      EXPECT_EQ(row->Points->text, std::to_string((11 - r) * 10));
    }
  }
}

// The cases share one client and run in order, so each begins with the panel the one before left
// behind. The first "[]" must clear three rows, the failed request must clear "No scores yet", and
// the last case must do so again when a row arrives.
TEST(TopPlayersTest, ShortEmptyAndBrokenReplies) {
  test::RecordingServer server;
  ListsClient client({server.url(), "game:secret", std::chrono::milliseconds(2000)});
  Engine::Scope scope(client.engine);
  struct Case {
    int status;
    const char* reply;
    // Also picks out the case whose row texts are checked below, so 3 must stay unique to the
    // first one.
    size_t rows;
    const char* line;  // the panel's line once the reply is in
  };
  const Case cases[] = {
      {200, R"([{"PlayerName":"a","Points":3},{"PlayerName":"b","Points":"2"},{"PlayerName":"c"}])", 3, ""},
      {200, "[]", 0, "No scores yet"},  // a new installation: not a blank panel
      {500, "", 0, ""},                 // a failed request shows no rows, and claims nothing
      {200, "not json", 0, ""},
      {200, "[]", 0, "No scores yet"},
      {200, R"([{"PlayerName":"a","Points":3}])", 1, ""},  // the line goes once users come
  };
  for (const Case& c : cases) {
    server.Answer("/getdata.php", c.status, c.reply);
    client.top->ListTopPlayers();
    const auto rows = client.Rows(client.top->PlayerListParent.get());
    EXPECT_EQ(rows.size(), c.rows) << c.reply;
    EXPECT_EQ(client.top->LoadingText->text, c.line) << c.reply;
    EXPECT_TRUE(client.top->PlayerListScreen->activeSelf());
    // Only the first case has three rows. Its points come as a number, as a string and not at all,
    // and the last two forms are read back here.
    if (c.rows == 3) {
      EXPECT_EQ(rows[1]->GetComponent<TopPlayer>()->Points->text, "2");
      EXPECT_EQ(rows[2]->GetComponent<TopPlayer>()->Points->text, "");  // a missing member reads ""
    }
  }
}

// Listing numbers come from the position in the reply, while rows are made only for rooms with
// players. EMPTY takes number 1 without a row, so TWOPL is "Room 2" and FULL4 is "Room 3".
TEST(RoomsManagerTest, RoomsWithZeroTwoAndFourPlayers) {
  LiveBackend backend;
  ListsClient client(backend.endpoint());
  Engine::Scope scope(client.engine);
  const std::pair<const char*, int> rooms[] = {{"EMPTY", 0}, {"TWOPL", 2}, {"FULL4", 4}};
  for (const auto& [code, players] : rooms) {
    client.db->InsertRoom(code);
    // One call adds one player to a room that starts at zero, so FULL4 needs four calls to reach
    // "4 of 4" and EMPTY gets none.
    for (int i = 0; i < players; ++i) client.db->UpdateRoomPlayers(code, "increase");
  }
  client.rooms->ListRooms();
  ASSERT_TRUE(client.rooms->RoomsListScreen->activeSelf());
  const auto rows = client.Rows(client.rooms->RoomsListParent.get());
  // The index reads below depend on exactly two rows, hence an assertion that ends the test.
  ASSERT_EQ(rows.size(), 2u);
  // The rows keep the numbers of the listing, the empty room included.
  const std::string first = rows[0]->children()[0]->GetComponent<Text>()->text;
  const std::string second = rows[1]->children()[0]->GetComponent<Text>()->text;
  EXPECT_EQ(first, "Room 2");
  EXPECT_EQ(second, "Room 3");
  // A full room keeps its row, but its button is not clickable and its caption changes from the
  // template's "Join" to "Full".
  Button* open = rows[0]->children()[1]->GetComponent<Button>();
  Button* full = rows[1]->children()[1]->GetComponent<Button>();
  EXPECT_TRUE(open->clickable);
  EXPECT_EQ(rows[0]->children()[1]->children()[0]->GetComponent<Text>()->text, "Join");
  EXPECT_FALSE(full->clickable);
  EXPECT_EQ(rows[1]->children()[1]->children()[0]->GetComponent<Text>()->text, "Full");
  // Beside the Part's label, the row tells the code and how full the room is.
  EXPECT_EQ(rows[0]->children()[2]->GetComponent<Text>()->text, "TWOPL   2 of 4");
  EXPECT_EQ(rows[1]->children()[2]->GetComponent<Text>()->text, "FULL4   4 of 4");
  EXPECT_EQ(client.rooms->LoadingText->text, "");
  EXPECT_GT(rows[1]->localPosition().y, rows[0]->localPosition().y);  // laid out downwards

  // Opening again shows the same two rows, once.
  client.rooms->ListRooms();
  EXPECT_EQ(client.Rows(client.rooms->RoomsListParent.get()).size(), 2u);
}

TEST(RoomsManagerTest, EmptyReplyShowsNoRowsAndJoiningHidesTheListAtOnce) {
  test::RecordingServer server;
  ListsClient client({server.url(), "game:secret", std::chrono::milliseconds(2000)});
  Engine::Scope scope(client.engine);
  // Here the body is empty though the status is 200, and the room list takes that as no rooms. In
  // the leaderboard test the empty body came with status 500 and led to no message.
  server.Answer("/GetRoomsList.php", 200, "");
  client.rooms->ListRooms();
  EXPECT_TRUE(client.rooms->RoomsListScreen->activeSelf());
  EXPECT_TRUE(client.Rows(client.rooms->RoomsListParent.get()).empty());
  EXPECT_EQ(client.rooms->LoadingText->text, "No open rooms");  // not a blank panel

  // Players comes as a string. One player is enough for a row and leaves the room open, so the
  // row's button can be used below.
  server.Answer("/GetRoomsList.php", 200, R"([{"Code":"K7ZQ2","Players":"1"}])");
  client.rooms->ListRooms();
  const auto rows = client.Rows(client.rooms->RoomsListParent.get());
  ASSERT_EQ(rows.size(), 1u);
  // Clicking the row's button asks to join (nothing joins here: only logged) and hides the
  // list before any answer from the room service.
  rows[0]->children()[1]->GetComponent<Button>()->onClick.Raise();
  EXPECT_FALSE(client.rooms->RoomsListScreen->activeSelf());
  // The code in the logged line shows that the button's handler carries the code of its own row.
  EXPECT_TRUE(client.engine.log().Contains("room K7ZQ2 is not joined", LogLevel::Error));
}

TEST(ListsInTheBackground, AListShowsAtOnceAndSaysItIsLoading) {
  test::RecordingServer server;
  // The timeout is four times that of the other tests with a recording server, because the reply
  // is held back here while the checks run.
  BackendEndpoint endpoint{server.url(), "game:secret", std::chrono::milliseconds(8000)};
  // With this flag set the listing returns before its reply is in, so the rows have to be waited
  // for with StepUntil instead of being read after one frame.
  endpoint.background = true;
  ListsClient client(endpoint);
  Engine::Scope scope(client.engine);
  // The hold comes before the first listing. Otherwise the reply could arrive early and replace
  // "Loading..." before it is checked.
  server.Hold("/GetRoomsList.php");
  server.Answer("/GetRoomsList.php", 200, R"([{"Code":"K7ZQ2","Players":"1"}])");
  client.rooms->ListRooms();
  EXPECT_TRUE(client.rooms->RoomsListScreen->activeSelf());
  EXPECT_EQ(client.rooms->LoadingText->text, "Loading...");
  client.rooms->ListRooms();  // opened again before the answer: one list, from the last opening
  // Rows() steps a frame here while the reply is still held, so this also shows that a frame
  // without an answer adds nothing.
  EXPECT_TRUE(client.Rows(client.rooms->RoomsListParent.get()).empty());

  server.Release();
  // The loading line empties once the reply has been turned into rows, which makes it the signal
  // to wait for.
  ASSERT_TRUE(test::StepUntil(client.engine, [&] { return client.rooms->LoadingText->text.empty(); }));
  EXPECT_EQ(client.Rows(client.rooms->RoomsListParent.get()).size(), 1u);
  // Both openings sent a request of their own, yet the list above holds one row and not two.
  EXPECT_EQ(server.targets().size(), 2u);
}

}  // namespace
}  // namespace rumble
