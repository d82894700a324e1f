// The network manager with several client engines over the in-memory room service.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "net/network_manager.h"
#include "net/room_properties.h"
#include "net/view_ids.h"
#include "online/backend_endpoint.h"
#include "online/database_manager.h"
#include "platform/core/engine.h"
#include "memory_hub/memory_hub.h"
#include "platform/net/net_view.h"
#include "platform/net/network.h"
#include "platform/storage/settings.h"
#include "platform/ui/widgets.h"
#include "tests/support/recording_server.h"
#include "tests/support/test_engine.h"

namespace rumble {
namespace {

// Stands in for the roster of the game scene: counts "InitiatePlayers".
class RosterProbe : public Component {
 public:
  int initiations = 0;
  // The Game scene adds the NetView before this probe, so the view is already on the object when
  // Awake looks it up to register the call.
  void Awake() override { GetComponent<NetView>()->RegisterRpc("InitiatePlayers", this, &RosterProbe::InitiatePlayers); }
  void InitiatePlayers() { ++initiations; }
};

// One simulated player: its own profile folder, engine and network. The scene callbacks registered
// in Build capture this, so a Client must stay at one address for its whole life. The folder is
// declared before the engine and therefore outlives it.
struct Client {
  test::TempDir dir;
  std::unique_ptr<Engine> engine;
  // Installed on the current engine, so Build has to set it again after Restart has replaced that
  // engine.
  Network* net = nullptr;
  Ref<Text> status;
  Ref<GameObject> startButton;
  Ref<RosterProbe> roster;

  Client(net::MemoryHub& hub, const std::string& name, uint32_t seed, const std::string& backendUrl) {
    engine = std::make_unique<Engine>(test::ConfigIn(dir, name, seed));
    Build(hub, backendUrl);
  }
  // Another run of the same profile (an engine restart).
  void Restart(net::MemoryHub& hub, const std::string& backendUrl) {
    // Without this reset the new engine would be constructed while the old one was still alive on
    // the same profile folder.
    engine.reset();
    // The folder is kept, so stored settings carry over. The name and seed differ from the first
    // run, so a nickname that comes back unchanged points to the storage and not to a repeated
    // draw.
    engine = std::make_unique<Engine>(test::ConfigIn(dir, "again", 99));
    Build(hub, backendUrl);
  }
  // The network, the backend and both scenes are set up before the Menu scene is loaded, because
  // the components of that scene use them.
  void Build(net::MemoryHub& hub, const std::string& backendUrl) {
    net = &Network::Install(*engine, hub.CreateClient());
    SetBackend(*engine, {backendUrl, "game:secret", std::chrono::milliseconds(2000)});
    engine->RegisterScene("Menu", [this](Engine& e) {
      GameObject& manager = e.CreateObject("_NetworkManager");
      manager.AddComponent<NetworkManager>();
      // Each client gives its manager the same fixed id, which is how a call sent from one engine
      // finds its counterpart in the others.
      manager.AddComponent<NetView>().viewId = view_ids::kNetworkManager;
      GameObject& menu = e.CreateObject("Menu");
      auto& db = menu.AddComponent<DatabaseManager>();
      auto& text = menu.AddComponent<Text>();
      GameObject& button = e.CreateObject("StartGameBtn", &menu);
      button.AddComponent<Button>().clickable = false;
      status = Ref<Text>(&text);
      startButton = button.ref();
      // What the menu controller does at its start: hand over this scene's objects.
      e.Invoke(&db, 0, [&db, this] {
        // The manager is looked up when the delayed call runs, not while the scene is built. After
        // a reload of the menu this is the surviving manager, which thereby gets the new scene's
        // objects in place of the old ones.
        if (NetworkManager* nm = Manager()) {
          nm->databaseManager = Ref<DatabaseManager>(&db);
          nm->Status = status;
          nm->StartGameBtn = startButton;
        }
      });
    });
    engine->RegisterScene("Game", [this](Engine& e) {
      GameObject& o = e.CreateObject("PlayerManager");
      o.AddComponent<NetView>().viewId = view_ids::kPlayerManager;
      // Each load of the Game scene makes a new probe, so the count starts again from 0 for every
      // match.
      roster = Ref<RosterProbe>(&o.AddComponent<RosterProbe>());
    });
    engine->LoadScene("Menu");
  }
  NetworkManager* Manager() const { return engine->Instance<NetworkManager>(); }
  // What the match controller does when its map is built.
  void ReportInGame() {
    Engine::Scope scope(*engine);
    // Buffered, so the report also reaches members who join later; the late joiner test depends on
    // that.
    Manager()->netView->RPC("ImInGame", CallTarget::AllBuffered);
  }
  void StartMatch() {
    Engine::Scope scope(*engine);
    // The call goes to all members, the sender included. Each receiver decides whether the sender
    // may start a match, so a guest can use this helper too and should achieve nothing.
    Manager()->netView->RPC("HostStartGame", CallTarget::All);
    NetworkManager::Created() = false;
  }
  void BackToMenu() {
    Engine::Scope scope(*engine);
    Manager()->HostBackToMenu();
  }
  // -1 means there is no roster, so a test that expects 0 also proves that the Game scene is
  // loaded and still waiting.
  int initiations() const { return roster ? roster->initiations : -1; }
};

std::string DumpLog(Client& c) {
  std::string out;
  for (const auto& line : c.engine->log().Lines()) out += line.text + "\n";
  return out;
}

// Runs any number of clients in lockstep against one hub and one recording backend. Tests add
// clients, act on one of them, then call Run so that messages and replies can travel before the
// result is checked.
class NetworkManagerTest : public ::testing::Test {
 public:
  net::MemoryHub hub;
  test::RecordingServer backend;
  // Declared last, so the clients are destroyed before the hub and the backend they use. The
  // pointers keep each Client in place while the vector grows, which the references returned by
  // Add rely on.
  std::vector<std::unique_ptr<Client>> clients;

  Client& Add(const std::string& name) {
    // The size is read before the new entry is added, so the first client gets seed 10, the second
    // 11 and so on.
    clients.push_back(std::make_unique<Client>(hub, name, 10 + clients.size(), backend.url()));
    // The hub delivers by the clock the clients pass it: a newcomer catches up first.
    Engine& newcomer = *clients.back()->engine;
    while (clients.size() > 1 && newcomer.Now() < clients.front()->engine->Now()) newcomer.Step(0.02f);
    Run(3);
    return *clients.back();
  }
  // At the default step 50 frames make one second, so Run(55) covers 1.1 seconds and Run(200)
  // covers 4.
  void Run(int frames, float dt = 0.02f) {
    for (int i = 0; i < frames; ++i) {
      for (auto& c : clients) c->engine->Step(dt);
    }
  }
  std::string CreateRoom(Client& host) {
    {
      Engine::Scope scope(*host.engine);
      host.Manager()->CreateRoom();
    }
    Run(4);
    return host.net->Room().name;
  }
  // The assertion ends only this helper, not the calling test. The client's log is added to the
  // failure message to show why the join failed.
  void Join(Client& c, const std::string& code) {
    {
      Engine::Scope scope(*c.engine);
      c.Manager()->AttemptJoinRoom(code);
    }
    Run(4);
    ASSERT_TRUE(c.net->InRoom()) << DumpLog(c);
  }
};

TEST_F(NetworkManagerTest, RoomCodesUseTheAlphabetAndTheLength) {
  Client& a = Add("a");
  Engine::Scope scope(*a.engine);
  NetworkManager* nm = a.Manager();
  const std::string alphabet = NetworkManager::kRoomCodeAlphabet;
  ASSERT_EQ(alphabet.size(), 33u);
  std::set<char> seen;
  // 2000 codes of 5 characters are 10000 draws, about 300 for each of the 33 characters, so one
  // that never turns up points to a fault and not to chance.
  for (int i = 0; i < 2000; ++i) {
    const std::string code = nm->GetRoomCode();
    ASSERT_EQ(code.size(), 5u);
    for (char c : code) {
      ASSERT_NE(alphabet.find(c), std::string::npos) << code;
      seen.insert(c);
    }
  }
  EXPECT_EQ(seen.size(), 33u);  // every character turns up, 0, I, O and lower case never
  nm->roomCodeLength = 8;
  EXPECT_EQ(nm->GetRoomCode().size(), 8u);
}

TEST_F(NetworkManagerTest, DefaultNickNameRangeStoredAndReused) {
  Client& a = Add("a");
  Engine::Scope scope(*a.engine);
  int lowest = 1 << 30, highest = -1;
  // With 9999 possible numbers, 60000 draws give each about six chances, enough to expect both
  // ends of the range to appear.
  for (int i = 0; i < 60000; ++i) {
    const std::string name = a.Manager()->GetDefaultPlayerName();
    ASSERT_EQ(name.rfind("Player", 0), 0u);
    const std::string digits = name.substr(6);
    ASSERT_FALSE(digits.empty());
    // Numbers carry no padding: "Player0" passes, "Player007" does not.
    ASSERT_TRUE(digits == "0" || digits[0] != '0') << name;
    const int n = std::stoi(digits);
    lowest = std::min(lowest, n);
    highest = std::max(highest, n);
  }
  EXPECT_EQ(lowest, 0);
  EXPECT_EQ(highest, 9998);

  // The first connection stored the name it gave; the next run of the profile reuses it.
  const std::string stored = a.engine->settings().GetString("PlayerName");
  ASSERT_EQ(stored.rfind("Player", 0), 0u);
  EXPECT_EQ(a.net->NickName(), stored);
  a.Restart(hub, backend.url());
  Run(3);
  EXPECT_EQ(a.net->NickName(), stored);
  EXPECT_EQ(a.engine->settings().GetString("PlayerName"), stored);

  // A stored name that is not text, or empty, counts as none: the player gets a fresh one.
  for (const bool asNumber : {true, false}) {
    // The second pass overwrites the fresh name that the first one stored, so each pass starts
    // from its own bad value.
    if (asNumber) a.engine->settings().SetFloat("PlayerName", 5);
    else a.engine->settings().SetString("PlayerName", "");
    a.Restart(hub, backend.url());
    Run(3);
    const std::string fresh = a.engine->settings().GetString("PlayerName");
    EXPECT_EQ(fresh.rfind("Player", 0), 0u) << fresh;
    EXPECT_EQ(a.net->NickName(), fresh);
  }
}

TEST_F(NetworkManagerTest, OneManagerSurvivesMenuReloads) {
  Client& a = Add("a");
  NetworkManager* first = a.Manager();
  ASSERT_NE(first, nullptr);
  for (int i = 0; i < 3; ++i) {
    a.engine->LoadScene("Menu");
    Run(2);
  }
  int live = 0, objects = 0;
  for (auto& o : a.engine->objects()) {
    // Objects already marked for destruction can still be listed, so they are left out of both
    // counts.
    if (o->name() != "_NetworkManager" || o->destroyRequested()) continue;
    ++objects;
    if (o->activeInHierarchy()) ++live;
  }
  EXPECT_EQ(live, 1);
  EXPECT_GE(objects, 2);  // the latest scene's own copy is there, switched off
  EXPECT_EQ(a.Manager(), first);
  EXPECT_EQ(a.engine->Find("_NetworkManager"), &first->gameObject());
  EXPECT_EQ(a.net->FindView(view_ids::kNetworkManager), first->netView);
  EXPECT_FALSE(a.engine->log().Contains("share the id"));
  // It was handed the newest scene's status line.
  EXPECT_EQ(first->Status.get(), a.status.get());
}

TEST_F(NetworkManagerTest, CreatingRegistersTheCodeThenCountsTheHost) {
  Client& a = Add("a");
  const std::string code = CreateRoom(a);
  ASSERT_EQ(code.size(), 5u);
  EXPECT_TRUE(NetworkManager::Created(*a.engine));
  EXPECT_TRUE(a.engine->log().Contains("Room created with the code of '" + code + "'"));
  // The whole list is compared, so the order counts too: the code is registered before the host is
  // added. CreateRoom runs only 0.08 seconds, too short for the periodic player check to add a
  // request.
  const std::vector<std::string> expected = {"/insertRoom.php?roompassword=" + code,
                                             "/UpdatePlayersNumbers.php?code=" + code + "&mode=increase"};
  EXPECT_EQ(backend.targets(), expected);
}

TEST_F(NetworkManagerTest, PlayerCheckShowsTheCountOrWaits) {
  // The room service counts two members; the backend's answer may lower that, never raise
  // it, and a backend that fails holds nobody up.
  struct Case {
    int status;
    const char* reply;
    const char* line;
    bool clickable;
  };
  const Case cases[] = {
      {200, "2", "2 Players in  the room", true},
      {200, " 4\n", "2 Players in  the room", true},
      {200, "1", "Wait For Players", false},
      {200, "0", "Wait For Players", false},
      {404, "no such room", "2 Players in  the room", true},
  };
  Client& a = Add("a");
  Client& b = Add("b");
  const std::string code = CreateRoom(a);
  backend.Answer("/UpdatePlayersNumbers.php", 200, "2");
  Run(55);
  EXPECT_EQ(a.status->text, "Wait For Players");  // alone, whatever the backend says
  EXPECT_FALSE(a.startButton->GetComponent<Button>()->clickable);
  Join(b, code);
  for (const Case& c : cases) {
    backend.Answer("/UpdatePlayersNumbers.php", c.status, c.reply);
    a.status->text = "";
    a.startButton->GetComponent<Button>()->clickable = !c.clickable;
    Run(55);  // a little over one second
    EXPECT_EQ(a.status->text, c.line) << c.reply;
    EXPECT_EQ(a.startButton->GetComponent<Button>()->clickable, c.clickable) << c.reply;
  }
  // Clearing the flag stops the check after the pass already waiting.
  NetworkManager::Created(*a.engine) = false;
  Run(55);
  backend.Clear();
  Run(200);
  EXPECT_TRUE(backend.targets().empty());
}

TEST_F(NetworkManagerTest, MasterInitiatesOnTheLastReportOnlyOnce) {
  Client& a = Add("a");
  Client& b = Add("b");
  Client& c = Add("c");
  const std::string code = CreateRoom(a);
  Join(b, code);
  Join(c, code);
  a.StartMatch();
  Run(4);
  ASSERT_EQ(a.engine->sceneName(), "Game");
  ASSERT_EQ(c.engine->sceneName(), "Game");

  b.ReportInGame();
  Run(3);
  c.ReportInGame();
  Run(3);
  EXPECT_EQ(a.Manager()->playersInGame, 2);
  EXPECT_EQ(a.initiations(), 0);
  a.ReportInGame();  // the third report runs on the master at once
  EXPECT_EQ(a.initiations(), 1);
  Run(4);
  for (auto* cl : {&a, &b, &c}) {
    EXPECT_EQ(cl->Manager()->playersInGame, 3);
    EXPECT_EQ(cl->initiations(), 1);  // sent to All once
  }
  // A repeated report neither counts nor sets the roster up again.
  b.ReportInGame();
  Run(4);
  // Four reports have arrived but b sent two of them, so the count stays at the three members.
  EXPECT_EQ(a.Manager()->playersInGame, 3);
  EXPECT_EQ(a.initiations(), 1);
}

TEST_F(NetworkManagerTest, OnlyTheHostStartsAMatch) {
  Client& a = Add("a");
  Client& b = Add("b");
  Join(b, CreateRoom(a));
  b.StartMatch();  // b is no host: it loads nothing itself, and nobody else does
  Run(4);
  EXPECT_EQ(a.engine->sceneName(), "Menu");
  EXPECT_EQ(b.engine->sceneName(), "Menu");
  // The error is looked for in a's log, which shows that b's call did arrive there and was
  // refused.
  EXPECT_TRUE(a.engine->log().Contains("not the host", LogLevel::Error));
  a.StartMatch();
  Run(4);
  EXPECT_EQ(b.engine->sceneName(), "Game");
}

TEST_F(NetworkManagerTest, ARoomOfOneInitiatesOnItsOwnReport) {
  Client& a = Add("a");
  CreateRoom(a);
  a.StartMatch();
  Run(2);
  a.ReportInGame();
  EXPECT_EQ(a.initiations(), 1);
}

TEST_F(NetworkManagerTest, ALateJoinerIgnoresReportsOfEarlierMatches) {
  Client& a = Add("a");
  Client& b = Add("b");
  const std::string code = CreateRoom(a);
  Join(b, code);
  a.StartMatch();
  Run(3);
  a.ReportInGame();
  b.ReportInGame();
  Run(4);
  ASSERT_EQ(a.initiations(), 1);
  a.BackToMenu();
  b.BackToMenu();
  Run(3);

  Client& c = Add("c");
  Join(c, code);
  Run(4);
  EXPECT_EQ(c.Manager()->playersInGame, 0);  // the two buffered reports were delivered, not counted

  a.StartMatch();
  Run(4);
  a.ReportInGame();
  b.ReportInGame();
  Run(4);
  // Two reports are in, but the room now has three members; the new roster has not been initiated
  // yet.
  EXPECT_EQ(a.initiations(), 0);  // still waiting for c
  c.ReportInGame();
  Run(4);
  EXPECT_EQ(a.initiations(), 1);
  EXPECT_EQ(c.Manager()->playersInGame, 3);
}

// Three in the room; c leaves during the set-up, after or before its own report.
void LeaveDuringTheSetUp(NetworkManagerTest& t, bool leaverReported);

TEST_F(NetworkManagerTest, AMemberLeavingBeforeItsReportNoLongerHoldsUpTheSetUp) {
  LeaveDuringTheSetUp(*this, false);
}

TEST_F(NetworkManagerTest, AMemberLeavingAfterItsReportIsNotCountedAnyMore) {
  LeaveDuringTheSetUp(*this, true);
}

// Takes the fixture by reference and uses its public helpers, so both orders of leaving and
// reporting share one course of events.
void LeaveDuringTheSetUp(NetworkManagerTest& t, bool leaverReported) {
  Client& a = t.Add("a");
  Client& b = t.Add("b");
  Client& c = t.Add("c");
  const std::string code = t.CreateRoom(a);
  t.Join(b, code);
  t.Join(c, code);
  a.StartMatch();
  t.Run(4);
  a.ReportInGame();
  // With c's report the count is 2 of 3. Once c leaves it must fall to 1 of 2; if c still counted,
  // the set-up would start before b had reported. Without c's report it goes from 1 of 3 to 1 of
  // 2. Either way b's report makes it 2 of 2.
  if (leaverReported) c.ReportInGame();
  t.Run(3);
  EXPECT_EQ(a.initiations(), 0);
  {
    Engine::Scope scope(*c.engine);
    c.net->LeaveRoom();
  }
  t.Run(4);
  EXPECT_EQ(a.initiations(), 0);  // b has not reported yet
  b.ReportInGame();
  t.Run(4);
  EXPECT_EQ(a.initiations(), 1);
  EXPECT_EQ(b.initiations(), 1);
  EXPECT_EQ(a.Manager()->playersInGame, 2);
}

TEST_F(NetworkManagerTest, TheLastMissingMemberLeavingCompletesTheSetUp) {
  Client& a = Add("a");
  Client& b = Add("b");
  const std::string code = CreateRoom(a);
  Join(b, code);
  a.StartMatch();
  Run(4);
  a.ReportInGame();
  Run(2);
  {
    Engine::Scope scope(*b.engine);
    b.net->LeaveRoom();
  }
  Run(4);
  // The count was 1 of 2 and becomes 1 of 1 with no further report, so the departure itself has to
  // trigger the check.
  EXPECT_EQ(a.initiations(), 1);
}

TEST_F(NetworkManagerTest, ANewMasterFinishesTheSetUpOnce) {
  Client& a = Add("a");
  Client& b = Add("b");
  Client& c = Add("c");
  const std::string code = CreateRoom(a);
  Join(b, code);
  Join(c, code);
  a.StartMatch();
  Run(4);
  b.ReportInGame();
  c.ReportInGame();
  Run(3);
  {
    Engine::Scope scope(*a.engine);
    a.net->LeaveRoom();  // the host leaves before its own report
  }
  Run(5);
  ASSERT_TRUE(b.net->IsMasterClient());
  // Two of three had reported when the host left, so the two who remain are complete. The new
  // master can finish only because it received the reports while it was still a guest.
  EXPECT_EQ(b.initiations(), 1);
  EXPECT_EQ(c.initiations(), 1);
}

TEST_F(NetworkManagerTest, OrderedMembersAndLookUpByActor) {
  Client& a = Add("a");
  Client& b = Add("b");
  const std::string code = CreateRoom(a);
  Join(b, code);
  Engine::Scope scope(*b.engine);
  const std::vector<RoomMember> members = b.Manager()->GetOrderedPlayerList();
  ASSERT_EQ(members.size(), 2u);
  EXPECT_LT(members[0].actorNumber, members[1].actorNumber);
  EXPECT_EQ(members[1].actorNumber, b.net->LocalActor());
  EXPECT_TRUE(members[1].isLocal);
  const auto found = b.Manager()->GetPlayerOfID(members[0].actorNumber);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->nickName, a.net->NickName());
  // An actor number nobody in the room has gives an empty result, so callers must test it before
  // use.
  EXPECT_FALSE(b.Manager()->GetPlayerOfID(12345).has_value());
}

// The master's kill counts as a member catching up reads them: an entry that is no count of
// kills (a number past int32 among them, which once wrapped round) is left out, not misread.
TEST(RoomPropertiesTest, ScoresReadBackOnlyCountsOfKills) {
  using Scores = std::vector<std::optional<int32_t>>;
  const struct {
    const char* text;
    Scores scores;
  } cases[] = {
      {"", {}},
      {"2,0,1", {2, 0, 1}},
      {"7", {7}},
      {"2147483647,1", {2147483647, 1}},
      {"99999999999,3", {std::nullopt, 3}},
      {"1,-1,x,,1 ", {1, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseScores(c.text), c.scores) << '"' << c.text << '"';
}

}  // namespace
}  // namespace rumble
