/*
 * Two engines in one process share an in-memory hub, and what one client sends is checked on the
 * other. A send goes through the sender's Network to the hub and is delivered while the receiving
 * engine steps, so the tests run some frames between a send and a check on the far side; a check
 * without frames in between is about what happens inside the call itself. The fixture first brings
 * both clients into one room, with Ann as its creator and master. The last two tests need no
 * engine and check the encoded object state directly.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/core/engine.h"
#include "memory_hub/memory_hub.h"
#include "platform/net/net_sync.h"
#include "platform/net/network.h"
#include "tests/support/test_engine.h"

namespace rumble {
namespace {

// A scene component that takes two remote calls and the service's events.
class Probe : public Component, public NetworkCallbacks {
 public:
  std::vector<std::pair<int, int32_t>> pings;  // (value, sender)
  std::vector<std::string> events;
  // The lookup needs a NetView on the same object, so the scene adds that component before this
  // one. The registered handler takes one int, and calls with a float or with two arguments
  // therefore match nothing.
  void Awake() override { GetComponent<NetView>()->RegisterRpc("Ping", this, &Probe::Ping); }
  // The sender is read while the call is being handled and kept beside the value, so a test can
  // check both together.
  void Ping(int v) { pings.push_back({v, NetView::CurrentSender()}); }
  void OnConnectedToServer() override { events.push_back("connected"); }
  void OnRoomJoined() override { events.push_back("joined"); }
  void OnPlayerEnteredRoom(const RoomMember& m) override { events.push_back("entered " + m.nickName); }
  // Only the first key is kept, and "-" stands for an empty list, which is what a room without
  // properties reports on entry.
  void OnRoomPropertiesChanged(const std::vector<std::string>& keys) override { events.push_back("props " + (keys.empty() ? "-" : keys.front())); }
};

struct Client {
  // Declared before the engine so that it is destroyed after it: the engine's configuration points
  // into this directory.
  test::TempDir dir;
  std::unique_ptr<Engine> engine;
  Network* net = nullptr;
  // Set by the scene function below, so it points to the probe of the latest scene load. A pointer
  // copied from it earlier does not survive a reload.
  Probe* probe = nullptr;
  Client(net::MemoryHub& hub, const std::string& name) {
    engine = std::make_unique<Engine>(test::ConfigIn(dir, name));
    net = &Network::Install(*engine, hub.CreateClient());
    // Both clients register the template under the same name, since an object created by one is
    // built again on the other.
    engine->RegisterTemplate("Box", [](GameObject& o) {
      o.AddComponent<NetView>();
      o.AddComponent<NetTransformSync>();
    });
    // The function keeps this client's address and runs again on every load of the scene, so a
    // Client must stay where it was constructed.
    engine->RegisterScene("Lobby", [this](Engine& e) {
      GameObject& o = e.CreateObject("lobby");
      // The fixed id is the same in both clients, which is how a call sent through view 5 of one
      // finds view 5 of the other.
      o.AddComponent<NetView>().viewId = 5;
      probe = &o.AddComponent<Probe>();
    });
    engine->LoadScene("Lobby");
    // A frame runs before Connect so that the scene's probe is in place to hear the connection
    // event.
    engine->Step(0.02f);
    net->SetNickName(name);
    net->Connect("1.0");
  }
};

class NetworkTest : public ::testing::Test {
 protected:
  // Declared before the clients, so it is built first and destroyed last; they take their
  // connections from it.
  net::MemoryHub hub;
  Client a{hub, "Ann"}, b{hub, "Ben"};
  void Run(int frames) {
    // A frame is 0.02 s, so 5 frames make 0.1 s and 60 make 1.2 s.
    for (int i = 0; i < frames; ++i) { a.engine->Step(0.02f); b.engine->Step(0.02f); }
  }
  // Ann creates the room before Ben joins, which makes her the master. A failed assertion here
  // keeps the test body from running.
  void SetUp() override {
    Run(5);
    ASSERT_TRUE(a.net->CreateRoom("K7ZQ2", {}));
    Run(5);
    ASSERT_TRUE(b.net->JoinRoom("K7ZQ2"));
    Run(5);
    ASSERT_TRUE(a.net->InRoom() && b.net->InRoom());
  }
};

TEST_F(NetworkTest, EventsReachSceneComponentsInOrder) {
  // A joiner hears all properties (none yet) before it hears that it joined.
  EXPECT_EQ(a.probe->events, (std::vector<std::string>{"connected", "props -", "joined", "entered Ben"}));
  // Ben gets no "entered" event for Ann, who was in the room before him.
  EXPECT_EQ(b.probe->events, (std::vector<std::string>{"connected", "props -", "joined"}));
  EXPECT_TRUE(a.net->IsMasterClient());
  EXPECT_FALSE(b.net->IsMasterClient());
}

// All and a member target naming the sender run the handler at once on the sender; Others leaves
// the sender out. So Ann ends with 1 and 3, and Ben with 1, 2 and 4, in sending order.
TEST_F(NetworkTest, TargetGroupsRunOnTheSenderInsideTheSend) {
  NetView* view = a.net->FindView(5);
  ASSERT_NE(view, nullptr);
  view->RPC("Ping", CallTarget::All, 1);
  EXPECT_EQ(a.probe->pings.size(), 1u);  // before any frame
  view->RPC("Ping", CallTarget::Others, 2);
  view->RPC("Ping", RpcTarget::Member(a.net->LocalActor()), 3);
  view->RPC("Ping", RpcTarget::Member(b.net->LocalActor()), 4);
  view->RPC("Ping", CallTarget::All, 1.5f);  // no handler takes a float: dropped everywhere
  Run(5);
  const int32_t ann = a.net->LocalActor();
  EXPECT_EQ(a.probe->pings, (std::vector<std::pair<int, int32_t>>{{1, ann}, {3, ann}}));
  EXPECT_EQ(b.probe->pings, (std::vector<std::pair<int, int32_t>>{{1, ann}, {2, ann}, {4, ann}}));
}

TEST_F(NetworkTest, ACallThatMatchesNothingIsLoggedAndCounted) {
  NetView* view = a.net->FindView(5);
  struct Case {
    const char* what;
    std::function<void()> send;
  };
  // The last case goes through client() because no NetView has id 77. It must stay last: each
  // round clears the log, and the check after the loop reads the line this case left.
  const Case cases[] = {
      {"a name nobody takes", [&] { view->RPC("Pong", CallTarget::Others, 1); }},
      {"other argument types", [&] { view->RPC("Ping", CallTarget::Others, 1.5f); }},
      {"another argument count", [&] { view->RPC("Ping", CallTarget::Others, 1, 2); }},
      {"a view nobody has", [&] { a.net->client().SendRpc(77, "Ping", RpcTarget::Others(), {int32_t{1}}); }},
  };
  for (const Case& c : cases) {
    Run(60);  // past the second in which the last one was logged
    b.engine->log().Clear();
    const uint64_t before = b.net->unmatchedCalls();
    c.send();
    Run(3);
    EXPECT_EQ(b.net->unmatchedCalls(), before + 1) << c.what;
    EXPECT_TRUE(b.engine->log().Contains("matched nothing here", LogLevel::Error)) << c.what;
    EXPECT_TRUE(b.probe->pings.empty()) << c.what;
  }
  EXPECT_TRUE(b.engine->log().Contains("'Ping' (int) from actor " + std::to_string(a.net->LocalActor()) + " through view 77"));

  // A flood is counted call by call and logged once a second, the next line saying what it held.
  Run(60);
  b.engine->log().Clear();
  // Of 40 calls the first is logged and the other 39 are only counted. The call sent 60 frames
  // later is logged again and reports those 39.
  const uint64_t before = b.net->unmatchedCalls();
  for (int i = 0; i < 40; ++i) view->RPC("Pong", CallTarget::Others, i);
  Run(3);
  EXPECT_EQ(b.net->unmatchedCalls(), before + 40);
  EXPECT_EQ(b.engine->log().Lines().size(), 1u);
  Run(60);
  view->RPC("Pong", CallTarget::Others, 0);
  Run(3);
  EXPECT_TRUE(b.engine->log().Contains("(39 more since the last such line)", LogLevel::Error));
}

TEST_F(NetworkTest, PropertyWriterHearsAtOnceOthersOnArrival) {
  // SetUp has already filled both lists with the connecting and joining events.
  a.probe->events.clear();
  b.probe->events.clear();
  ASSERT_TRUE(a.net->SetRoomProperties({{"map", std::string("Meadow")}}));
  EXPECT_EQ(a.probe->events, (std::vector<std::string>{"props map"}));
  EXPECT_TRUE(b.probe->events.empty());
  Run(3);
  EXPECT_EQ(b.probe->events, (std::vector<std::string>{"props map"}));
  EXPECT_FALSE(b.net->SetRoomProperties({{"map", std::string("Spire")}}));  // only the master writes
}

TEST_F(NetworkTest, NetworkedObjectIsCreatedEverywhereAndFollowsItsOwner) {
  GameObject* box = a.net->Instantiate("Box", {1, 2, 0});
  ASSERT_NE(box, nullptr);
  // The id is given out when the object is created, and it is the handle by which the other client
  // finds its copy.
  const int32_t id = box->GetComponent<NetView>()->viewId;
  Run(3);
  NetView* copy = b.net->FindView(id);
  ASSERT_NE(copy, nullptr);
  EXPECT_FALSE(copy->isMine());
  EXPECT_TRUE(box->GetComponent<NetView>()->isMine());
  EXPECT_EQ(copy->gameObject().position(), Vec3(1, 2, 0));
  for (int i = 0; i < 30; ++i) {
    // The last step has i = 29 and puts the box at 1 + 2.9 = 3.9, the value expected of the copy.
    box->SetPosition({1 + 0.1f * i, 2, 0});
    box->SetLocalScale({-1, 1, 1});
    Run(1);
  }
  // The copy trails its owner, so the box stands still for 15 frames, 0.3 s, until the copy has
  // caught up.
  Run(15);
  EXPECT_NEAR(copy->gameObject().position().x, 3.9f, 0.02f);
  EXPECT_LT(copy->gameObject().localScale().x, 0);  // facing travels too

  a.net->Destroy(box->GetComponent<NetView>());
  Run(3);
  EXPECT_EQ(b.net->FindView(id), nullptr);
}

TEST_F(NetworkTest, DeliveryWaitsWhileASceneLoads) {
  b.engine->LoadScene("Lobby");
  a.net->FindView(5)->RPC("Ping", CallTarget::Others, 7);
  // Taken before any frame runs, because the reload points b.probe at the new component. The
  // reference turns false once the old one is destroyed.
  Ref<Probe> before(b.probe);
  Run(4);
  EXPECT_FALSE(before);  // the old scene's component is gone; the call reached the new one
  EXPECT_EQ(b.probe->pings, (std::vector<std::pair<int, int32_t>>{{7, a.net->LocalActor()}}));
}

TEST(NetSyncTest, OnlyChangedFieldsAreSentAndDecodeRefusesJunk) {
  NetTransformSync::State s{1.0f, {3.5f, -2.25f}, -1, {6, 0}, 1};
  // Without an earlier state to compare with, every field is written, which gives 13 bytes.
  Bytes full = NetTransformSync::Encode(s, nullptr, true);
  NetTransformSync::State d;
  ASSERT_TRUE(NetTransformSync::Decode(full, d));
  EXPECT_FLOAT_EQ(d.position.x, 3.5f);
  EXPECT_FLOAT_EQ(d.facing, -1);
  EXPECT_EQ(d.animState, 1);
  NetTransformSync::State moved = s;
  moved.position.x = 3.75f;
  Bytes delta = NetTransformSync::Encode(moved, &s, false);
  // One byte of flags, two of time and four of position make 7.
  EXPECT_EQ(delta.size(), 7u);  // flags, time, position
  ASSERT_TRUE(NetTransformSync::Decode(delta, d));
  EXPECT_FLOAT_EQ(d.position.x, 3.75f);
  EXPECT_EQ(d.animState, 1);  // kept from before
  // Nothing at all, flags that promise more than two bytes of time can hold, a position cut to one
  // byte, and a full state short of its last byte.
  for (Bytes junk : {Bytes{}, Bytes{0xFF, 0, 0}, Bytes{1, 0, 0, 5}, Bytes(full.begin(), full.end() - 1)}) {
    NetTransformSync::State keep = d;
    EXPECT_FALSE(NetTransformSync::Decode(junk, keep));
  }
}

// The state's layout byte for byte: flags (position 1, facing 2, velocity 4, animation 8), the
// owner's clock in u16 milliseconds, then the flagged fields, positions in i16 1/256 units and
// velocities in i16 1/64 units per second, little-endian, clamped to the i16 range.
TEST(NetSyncTest, StatesTravelAsTheseBytes) {
  // Position 3.5 * 256 = 896 = 0x0380 travels as 80 03, and -2.25 * 256 = -576 as c0 fd. Velocity
  // 6 * 64 = 384 travels as 80 01, and the clock of 1.0 s as 1000 = e8 03. Facing -1 is the byte
  // 1, and facing 1 is 0.
  const NetTransformSync::State s{1.0f, {3.5f, -2.25f}, -1, {6, 0}, 1};
  NetTransformSync::State moved = s;
  moved.position.x = 3.75f;
  // 200 * 256 = 51200 is beyond the i16 range, so it is held at 32767, bytes ff 7f, and -200 at
  // -32768, bytes 00 80.
  const NetTransformSync::State far{0, {200, -200}, 1, {0, 0}, 0};
  struct Case {
    const char* what;
    Bytes bytes;
    Bytes expected;
  };
  const Case cases[] = {
      {"full", NetTransformSync::Encode(s, nullptr, true),
       {0x0f, 0xe8, 0x03, 0x80, 0x03, 0xc0, 0xfd, 0x01, 0x80, 0x01, 0x00, 0x00, 0x01}},
      {"position only", NetTransformSync::Encode(moved, &s, false), {0x01, 0xe8, 0x03, 0xc0, 0x03, 0xc0, 0xfd}},
      {"clamped", NetTransformSync::Encode(far, nullptr, true),
       {0x0f, 0x00, 0x00, 0xff, 0x7f, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.bytes, c.expected) << c.what;
}

}  // namespace
}  // namespace rumble
