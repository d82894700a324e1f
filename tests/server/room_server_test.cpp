// The room service end to end over the in-memory transport: room client, hub and room logic.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "memory_hub/memory_hub.h"
#include "platform/net/room_client.h"

namespace rumble::net {
namespace {

using protocol::ErrorCode;

// Copies out the events of one type and keeps their order, so size() counts them and an index
// picks the nth. The result holds its own copies and outlives a later events.clear().
template <typename E>
std::vector<E> Of(const std::vector<NetEvent>& events) {
  std::vector<E> out;
  for (const NetEvent& e : events)
    if (auto* p = std::get_if<E>(&e)) out.push_back(*p);
  return out;
}

// Built on Of, so the names stand in the order the calls were popped, across views and senders. An
// exact comparison therefore checks count, order and absence of extras at once.
std::vector<std::string> Methods(const std::vector<NetEvent>& events) {
  std::vector<std::string> out;
  for (const auto& rpc : Of<event::RpcReceived>(events)) out.push_back(rpc.method);
  return out;
}

// A client that speaks the wire format directly, to send what RoomClient never would.
struct RawClient {
  // Has to be set and connected before Send or Service; AddRaw does both, and a test that builds
  // its own RawClient must do it by hand.
  std::unique_ptr<ClientTransport> transport;
  std::vector<protocol::ServerMessage> received;
  // Set on the first Disconnected event and not cleared again, so a test can check it long after
  // the link went.
  bool lost = false;

  void Send(const protocol::ClientMessage& m, protocol::Channel ch = protocol::Channel::Reliable) {
    std::vector<uint8_t> bytes;
    protocol::Encode(m, bytes);
    transport->Send(ch, bytes);
  }
  // One packet may decode to several messages; they are appended in packet order. The ASSERT
  // leaves just this function when a packet does not decode: the test is marked failed but its
  // body carries on.
  void Service(double now) {
    std::vector<TransportEvent> evs;
    transport->Service(now, evs);
    for (auto& e : evs) {
      if (e.kind == TransportEvent::Kind::Disconnected) lost = true;
      if (e.kind != TransportEvent::Kind::Received) continue;
      auto msgs = protocol::DecodeServerPacket(e.bytes);
      ASSERT_TRUE(msgs);
      for (auto& m : *msgs) received.push_back(std::move(m));
    }
  }
};

// One hub holds the server and one clock, now_, drives everyone. Nothing moves until a test calls
// Pump or Service, so a test can look at the state between a send and its delivery.
class RoomServiceTest : public ::testing::Test {
 protected:
  struct Client {
    std::unique_ptr<RoomClient> rc;
    std::vector<NetEvent> events;
    // Lets a test write a->JoinRoom() for the client itself and a.events for what has been popped
    // from it.
    RoomClient* operator->() { return rc.get(); }
  };

  // The default argument serves plain TEST_F use; derived fixtures pass their own options, which
  // must be ready before the hub is built.
  explicit RoomServiceTest(server::ServerOptions options = {}) : hub_(options, 7) {}

  // The Pump covers the handshake on a link without delay: 4 steps of 10 ms. With a slow link the
  // client may still be connecting on return, and the caller has to pump further.
  Client& Add(const std::string& nick, const std::string& app = "1.0", const LinkConditions& link = {}) {
    auto& c = clients_.emplace_back(std::make_unique<Client>());
    c->rc = std::make_unique<RoomClient>(hub_.CreateClient(link));
    c->rc->SetNickName(nick);
    c->rc->Connect(app);
    Pump();
    return *c;
  }

  // Does by hand what RoomClient does for itself: connect, service once, then send Hello as the
  // first message. Any other message first would get the connection closed.
  RawClient& AddRaw(const std::string& app = "1.0") {
    auto& r = raws_.emplace_back(std::make_unique<RawClient>());
    r->transport = hub_.CreateClient();
    r->transport->Connect();
    r->Service(now_);
    r->Send(protocol::c2s::Hello{protocol::kProtocolVersion, app});
    Pump();
    return *r;
  }

  // Advances the clock and lets everyone read and pop everything.
  void Pump(int steps = 4, double dt = 0.01) {
    // Clients are served in the order they were added, then the raw ones. Traffic that crosses
    // several of them can need more than one step, which is why the default is four.
    for (int i = 0; i < steps; ++i) {
      now_ += dt;
      for (auto& c : clients_) {
        c->rc->Service(now_);
        Drain(*c);
      }
      for (auto& r : raws_) r->Service(now_);
    }
  }
  // Popping is also what brings a client's Room() up to date, so a drained client shows the room
  // as of its last event, while one that was merely serviced still shows the older state.
  static void Drain(Client& c) {
    while (auto e = c.rc->NextEvent()) c.events.push_back(std::move(*e));
  }

  // a creates "R", the others join it, in order; all events are cleared afterwards.
  void MakeRoom(std::initializer_list<Client*> members, int maxPlayers = 4) {
    // The first member creates the room and so becomes actor 1 and master. Pumping after each join
    // fixes the numbers by list order: {&a, &b, &c} gives 1, 2 and 3, which many tests write out
    // as literals.
    auto it = members.begin();
    ASSERT_TRUE((*it)->rc->CreateRoom("R", {maxPlayers, true, true}));
    Pump();
    for (++it; it != members.end(); ++it) {
      ASSERT_TRUE((*it)->rc->JoinRoom("R"));
      Pump();
    }
    // Joining leaves events behind on the earlier members too, so the logs are emptied once all
    // are in.
    for (auto* c : members) c->events.clear();
  }

  // Declared before the clients and therefore destroyed after them, so the hub outlives the
  // transports it handed out.
  MemoryHub hub_;
  double now_ = 0;
  // Held by pointer so that growth of the vector moves no Client; the references Add returned
  // earlier stay valid. raws_ does the same for AddRaw.
  std::vector<std::unique_ptr<Client>> clients_;
  std::vector<std::unique_ptr<RawClient>> raws_;
};

TEST_F(RoomServiceTest, CreatorGetsPropertiesThenCreatedThenJoined) {
  Client& a = Add("a");
  ASSERT_EQ(a.events.size(), 2u);  // ConnectedToServer and the room list
  EXPECT_TRUE(std::holds_alternative<event::ConnectedToServer>(a.events[0]));
  a.events.clear();
  a->CreateRoom("K7ZQ2", {});
  Pump();
  ASSERT_EQ(a.events.size(), 3u);
  // The event comes even for a room without properties, with an empty key list, so a game can rely
  // on the same sequence each time it enters a room.
  EXPECT_TRUE(std::get<event::RoomPropertiesChanged>(a.events[0]).keys.empty());
  EXPECT_TRUE(std::holds_alternative<event::RoomCreated>(a.events[1]));
  EXPECT_TRUE(std::holds_alternative<event::RoomJoined>(a.events[2]));
  EXPECT_TRUE(a->IsMasterClient());
  ASSERT_EQ(a->Room().MemberCount(), 1);
  EXPECT_EQ(a->Room().members[0], (RoomMember{1, "a", true}));
}

TEST_F(RoomServiceTest, TargetGroupsReachTheRightMembersWithTheTrueSender) {
  Client& a = Add("a");
  Client& b = Add("b");
  Client& c = Add("c");
  MakeRoom({&a, &b, &c});
  struct Case {
    RpcTarget target;
    bool a, b, c;
  };
  // The three flags say whether a, b and c get an RpcReceived event. Member(3) is c because
  // MakeRoom let it join third.
  const Case cases[] = {
      {RpcTarget::All(), false, true, true},  // the sender runs its own copy inside the send
      {RpcTarget::Others(), false, true, true},
      {RpcTarget::AllBuffered(), false, true, true},
      {RpcTarget::Member(3), false, false, true},
      {RpcTarget::Member(1), false, false, false},  // the sender's own member: nothing travels
  };
  for (const Case& k : cases) {
    ASSERT_TRUE(a->SendRpc(7, "Ping", k.target, {int32_t{1}}));
    Pump();
    const bool got[] = {!Of<event::RpcReceived>(a.events).empty(), !Of<event::RpcReceived>(b.events).empty(),
                        !Of<event::RpcReceived>(c.events).empty()};
    EXPECT_EQ(got[0], k.a) << int(k.target.kind) << "/" << k.target.actor;
    EXPECT_EQ(got[1], k.b) << int(k.target.kind) << "/" << k.target.actor;
    EXPECT_EQ(got[2], k.c) << int(k.target.kind) << "/" << k.target.actor;
    // SendRpc takes no sender, so the 1 seen here is not something the calling code filled in.
    for (Client* x : {&b, &c})
      for (const auto& rpc : Of<event::RpcReceived>(x->events)) EXPECT_EQ(rpc.senderActor, 1);
    // Without this, a call from an earlier row would count as received in the next one.
    for (Client* x : {&a, &b, &c}) x->events.clear();
  }
}

TEST_F(RoomServiceTest, BufferedCallsReachALateJoinerInOrderAndGoWithTheirView) {
  Client& a = Add("a");
  Client& b = Add("b");
  MakeRoom({&a, &b});
  // Each actor has a block of view ids at 1000 times its number, starting with 1: actor 1 gets
  // 1001 first, actor 2 would get 2001. Ids 1 to 999 belong to scene views.
  const int32_t view = *a->AllocateViewId();
  EXPECT_EQ(view, 1001);
  ASSERT_TRUE(a->Instantiate(view, "Player", {1, 2, 0}, {}, 0));
  a->SendRpc(view, "First", RpcTarget::AllBuffered(), {});
  b->SendRpc(5, "ImInGame", RpcTarget::AllBuffered(), {});
  // Order is kept per link, not between links. Pumping here makes sure b's "ImInGame" is in the
  // room's history before a sends "Third".
  Pump();
  a->SendRpc(view, "Third", RpcTarget::AllBuffered(), {std::string("x")});
  a->SendRpc(view, "NotKept", RpcTarget::All(), {});
  Pump();

  Client& late = Add("late");
  // Drops the connect event and the room list, so that index 0 below is the first event of the
  // join.
  late.events.clear();
  late->JoinRoom("R");
  Pump();
  // Properties, joined, then the room's history in the order it happened.
  ASSERT_GE(late.events.size(), 6u);
  EXPECT_TRUE(std::holds_alternative<event::RoomPropertiesChanged>(late.events[0]));
  EXPECT_TRUE(std::holds_alternative<event::RoomJoined>(late.events[1]));
  EXPECT_EQ(std::get<event::ObjectCreated>(late.events[2]).viewId, view);
  // With properties, joined and the object these three calls make the six events asked for above.
  // "NotKept" went to those present and left no trace in the history.
  EXPECT_EQ(Methods(late.events), (std::vector<std::string>{"First", "ImInGame", "Third"}));
  EXPECT_EQ(Of<event::RpcReceived>(late.events)[1].senderActor, 2);

  // Takes "First" and "Third" out of the history along with the view they were sent on. "ImInGame"
  // was sent on view 5 and survives, as the second late joiner shows.
  ASSERT_TRUE(a->Destroy(view));
  Pump();
  EXPECT_EQ(Of<event::ObjectDestroyed>(b.events).size(), 1u);
  Client& later = Add("later");
  later->JoinRoom("R");
  Pump();
  EXPECT_TRUE(Of<event::ObjectCreated>(later.events).empty());
  EXPECT_EQ(Methods(later.events), (std::vector<std::string>{"ImInGame"}));
}

TEST_F(RoomServiceTest, AViewsBufferedCallsAreDroppedByMethodOrAllAtOnce) {
  Client& a = Add("a");
  Client& b = Add("b");
  MakeRoom({&a, &b});
  // This object goes to b, so the test covers both rights to remove: the master's over scene views
  // 5 and 6, and the owner's over its object.
  const int32_t object = *a->AllocateViewId();
  a->Instantiate(object, "Player", {}, {}, 0);
  a->TransferOwnership(object, 2);
  // Two "ImInGame" with "Keep" between them show that removal by method takes out each match, not
  // just the first, and leaves the rest in order.
  for (const char* method : {"ImInGame", "Keep", "ImInGame"}) a->SendRpc(5, method, RpcTarget::AllBuffered(), {});
  a->SendRpc(6, "ImInGame", RpcTarget::AllBuffered(), {});  // another view's, untouched
  // The transfer has to reach the server before b acts as the owner, since a and b send on
  // separate links.
  Pump();
  b->SendRpc(object, "Spawn", RpcTarget::AllBuffered(), {});
  b->SendRpc(object, "GiveSpell", RpcTarget::AllBuffered(), {});
  Pump();
  // What is left in the buffer can be seen from outside just by joining. The joiner leaves again,
  // so each call costs no lasting seat and the next one finds the same room.
  auto joinerHears = [&] {
    Client& late = Add("late");
    late->JoinRoom("R");
    Pump();
    std::vector<std::string> methods = Methods(late.events);
    late->LeaveRoom();
    Pump();
    return methods;
  };

  // View 5 keeps "Keep" and view 6 its own "ImInGame"; the object loses both of its calls, since
  // no method was named for it.
  a->RemoveBufferedCalls(5, "ImInGame");
  b->RemoveBufferedCalls(object);  // the owner, for its object
  Pump();
  EXPECT_EQ(joinerHears(), (std::vector<std::string>{"Keep", "ImInGame"}));
  a->RemoveBufferedCalls(5);
  Pump();
  EXPECT_EQ(joinerHears(), (std::vector<std::string>{"ImInGame"}));
  // Removal reports nothing on success, so the absence of errors shows that both requests were
  // within the sender's rights.
  EXPECT_TRUE(Of<event::ServerError>(a.events).empty());
  EXPECT_TRUE(Of<event::ServerError>(b.events).empty());
}

TEST_F(RoomServiceTest, PropertyEventsOnTheWriterAtOnceOnOthersOnArrivalAndAllBeforeJoined) {
  Client& a = Add("a");
  Client& b = Add("b");
  MakeRoom({&a, &b});
  ASSERT_TRUE(a->SetRoomProperties({{"map", std::string("Arena")}, {"gamemode", 0}, {"gamemodeprop", 5}}));
  // The writer's event waits at the front of its queue before any pumping.
  auto first = a->NextEvent();
  ASSERT_TRUE(first);
  EXPECT_EQ(std::get<event::RoomPropertiesChanged>(*first).keys.size(), 3u);
  EXPECT_EQ(std::get<std::string>(*a->Room().Property("map")), "Arena");
  EXPECT_EQ(b->Room().Property("map"), nullptr);
  // Service reads the change in and queues its event, but does not apply it to the room the game
  // sees.
  b->Service(now_ += 0.01);
  EXPECT_EQ(b->Room().Property("map"), nullptr);  // not before its event is popped
  Drain(b);
  ASSERT_EQ(Of<event::RoomPropertiesChanged>(b.events).size(), 1u);
  EXPECT_EQ(std::get<int32_t>(*b->Room().Property("gamemodeprop")), 5);

  a->SetRoomProperties({{"gamemode", 1}, {"gamemodeprop", 180}});
  Pump();
  auto changes = Of<event::RoomPropertiesChanged>(b.events);
  // The log was not cleared, so changes[0] is the first write and changes[1] the one just made.
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[1].keys, (std::vector<std::string>{"gamemode", "gamemodeprop"}));  // one event, both keys

  Client& c = Add("c");
  c.events.clear();
  c->JoinRoom("R");
  Pump();
  ASSERT_GE(c.events.size(), 2u);
  // A newcomer gets the whole set in one event, three keys, although they were written in two
  // calls; the values are the latest ones, so 180 and not 5.
  EXPECT_EQ(std::get<event::RoomPropertiesChanged>(c.events[0]).keys.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<event::RoomJoined>(c.events[1]));
  EXPECT_EQ(std::get<int32_t>(*c->Room().Property("gamemodeprop")), 180);
}

TEST_F(RoomServiceTest, MasterLeavesAndTheLowestActorTakesOver) {
  Client& a = Add("a");
  Client& b = Add("b");
  Client& c = Add("c");
  MakeRoom({&a, &b, &c});
  ASSERT_TRUE(a->LeaveRoom());
  Pump();
  EXPECT_FALSE(a->InRoom());
  EXPECT_EQ(Of<event::ConnectedToServer>(a.events).size(), 1u);  // again after the leave
  for (Client* x : {&b, &c}) {
    // The leave comes before the switch, so by the second event the old master is already off the
    // member list.
    ASSERT_EQ(x->events.size(), 2u);
    EXPECT_EQ(std::get<event::PlayerLeftRoom>(x->events[0]).member, (RoomMember{1, "a", false}));
    EXPECT_EQ(std::get<event::MasterClientSwitched>(x->events[1]).actor, 2);
    EXPECT_EQ((*x)->Room().MemberCount(), 2);
    EXPECT_EQ((*x)->Room().Member(1), nullptr);
  }
  EXPECT_TRUE(b->IsMasterClient());
  EXPECT_FALSE(c->IsMasterClient());
  // Actor numbers are never reused within the room's life.
  a->JoinRoom("R");
  Pump();
  // Actor 1 is free by now, but a gets 4, the number after the highest given out. An old number in
  // a late message can therefore not point at somebody new.
  EXPECT_EQ(a->Room().localActor, 4);
}

TEST_F(RoomServiceTest, NoEventEverShowsARoomWithoutExactlyOneMaster) {
  Client& a = Add("a");
  Client& b = Add("b");
  Client& c = Add("c");
  Client& d = Add("d");
  MakeRoom({&a, &b, &c, &d});
  // Counts members whose number is the master's. Zero would mean that the room names a master who
  // is no longer on its list.
  auto masters = [](const RoomRecord& room) {
    int n = 0;
    for (const RoomMember& m : room.members) n += m.actorNumber == room.masterActor;
    return n;
  };
  // A member who is not the master, then the master, then the next master.
  for (Client* leaver : {&c, &a, &b}) {
    ASSERT_TRUE((*leaver)->LeaveRoom());
    // Written out instead of calling Pump because the check must run after every single pop; Drain
    // would show just the state after the last one and hide a bad moment in between.
    for (int step = 0; step < 4; ++step) {
      now_ += 0.01;
      for (auto& x : clients_) {
        x->rc->Service(now_);
        while (auto e = x->rc->NextEvent()) {
          if (x->rc->InRoom()) EXPECT_EQ(masters(x->rc->Room()), 1) << "at an event of " << x->rc->NickName();
          x->events.push_back(std::move(*e));
        }
      }
    }
  }
  EXPECT_TRUE(d->IsMasterClient());
  const auto left = Of<event::PlayerLeftRoom>(d.events);
  ASSERT_EQ(left.size(), 3u);
  // Three leaves but two switches: c was not the master, while a and then b were.
  EXPECT_EQ(Of<event::MasterClientSwitched>(d.events).size(), 2u);
}

TEST_F(RoomServiceTest, RoomRecordFollowsPoppedEventsOnly) {
  Client& a = Add("a");
  Client& b = Add("b");
  MakeRoom({&a, &b});
  Client& c = Add("c");
  c->JoinRoom("R");
  // Service without Drain lets the join reach the server and its answer come back, while
  // RoomJoined stays in c's queue.
  c->Service(now_ += 0.01);
  c->Service(now_ += 0.01);
  a->Service(now_ += 0.01);
  EXPECT_FALSE(c->InRoom());  // joined on the server, but RoomJoined is not popped yet
  EXPECT_EQ(a->Room().MemberCount(), 2);
  // A single pop moves the member count from 2 to 3, which ties the record to the event and not to
  // the arrival of the bytes.
  auto e = a->NextEvent();
  ASSERT_TRUE(e);
  EXPECT_EQ(std::get<event::PlayerEnteredRoom>(*e).member.actorNumber, 3);
  EXPECT_EQ(a->Room().MemberCount(), 3);
  Drain(c);
  EXPECT_TRUE(c->InRoom());
}

TEST_F(RoomServiceTest, NickNameChangeInARoomIsSeenByAll) {
  Client& a = Add("a");
  Client& b = Add("b");
  MakeRoom({&a, &b});
  b->SetNickName("Player417");
  Pump();
  EXPECT_EQ(a->Room().Member(2)->nickName, "Player417");
  EXPECT_EQ(b->Room().Member(2)->nickName, "Player417");
  EXPECT_EQ(Of<event::NickNameChanged>(a.events).size(), 1u);
}

TEST_F(RoomServiceTest, OwnershipTransferAndOnlyTheOwnerSendsState) {
  Client& a = Add("a");
  Client& b = Add("b");
  Client& c = Add("c");
  MakeRoom({&a, &b, &c});
  const int32_t view = *a->AllocateViewId();
  a->Instantiate(view, "Player", {}, {}, 0);
  a->TransferOwnership(view, 2);
  Pump();
  EXPECT_EQ(b->ViewOwner(view), 2);
  EXPECT_EQ(c->ViewOwner(view), 2);
  ASSERT_EQ(Of<event::OwnershipChanged>(b.events).size(), 1u);

  // The counter belongs to the whole server, so the test measures its growth and not its value.
  const uint64_t droppedBefore = hub_.Server().Stats().droppedByRule;
  const std::vector<uint8_t> state = {1, 2, 3};
  b->SendSync(view, state);  // the owner
  a->SendSync(view, state);  // the master, no longer the owner
  c->SendSync(view, state);  // a bystander
  Pump();
  auto atC = Of<event::SyncReceived>(c.events);
  ASSERT_EQ(atC.size(), 1u);
  EXPECT_EQ(atC[0].senderActor, 2);
  EXPECT_EQ(atC[0].bytes, state);
  EXPECT_EQ(Of<event::SyncReceived>(a.events).size(), 1u);
  EXPECT_TRUE(Of<event::SyncReceived>(b.events).empty());
  // The two are a's and c's attempts. Being master gives no right to send state for an object that
  // has been handed over.
  EXPECT_EQ(hub_.Server().Stats().droppedByRule, droppedBefore + 2);

  // When the owner leaves, its objects fall to the master client.
  b->LeaveRoom();
  Pump();
  // a is the master here, so the object goes to actor 1 by role; that a also created it plays no
  // part.
  EXPECT_EQ(c->ViewOwner(view), 1);
}

TEST_F(RoomServiceTest, AuthorityRulesRefuseAndChangeNothing) {
  Client& a = Add("a");
  MakeRoom({&a});
  // Joins as actor 2, neither master nor owner of anything, so each message in the table fails for
  // the sender's lack of standing.
  RawClient& raw = AddRaw();
  raw.Send(protocol::c2s::JoinRoom{"R"});
  Pump();
  a.events.clear();
  raw.received.clear();
  using namespace protocol;
  struct Case {
    const char* what;
    ClientMessage msg;
    ErrorCode code;
  };
  // Id 2001 lies in the sender's own block, so that creation is refused for the role and not for
  // the id. Id 1001 is the object a creates below, the first of its block, and has to exist before
  // the loop starts.
  const Case cases[] = {
      {"property write by a non-master", c2s::SetProperties{{{"map", std::string("Evil")}}}, ErrorCode::NotMaster},
      {"creation by a non-master", c2s::Instantiate{2001, "Player", {}, {}, 0}, ErrorCode::NotMaster},
      {"transfer by a non-master", c2s::TransferOwnership{1001, 2}, ErrorCode::NotMaster},
      {"removal by a non-owner", c2s::Destroy{1001}, ErrorCode::NotOwner},
      {"dropping a scene view's calls by a non-master", c2s::RemoveBuffered{5, "ImInGame"}, ErrorCode::NotMaster},
      {"dropping an object's calls by a non-owner", c2s::RemoveBuffered{1001, ""}, ErrorCode::NotOwner},
  };
  const int32_t view = *a->AllocateViewId();
  a->Instantiate(view, "Pickups/Health", {}, {}, 0);
  Pump();
  a.events.clear();
  raw.received.clear();
  for (const Case& k : cases) {
    raw.Send(k.msg);
    Pump();
    // Exactly one answer to the offender and, below, no event at the master: a refusal is a
    // private matter and leaves no trace in the room.
    ASSERT_EQ(raw.received.size(), 1u) << k.what;
    EXPECT_EQ(std::get<s2c::Error>(raw.received[0]).code, static_cast<uint16_t>(k.code)) << k.what;
    EXPECT_TRUE(a.events.empty()) << k.what;
    raw.received.clear();
  }
  EXPECT_EQ(a->Room().Property("map"), nullptr);
  EXPECT_EQ(a->ViewOwner(view), 1);
  EXPECT_FALSE(raw.lost);  // a few offences do not close the connection
}

TEST_F(RoomServiceTest, MasterCreationRulesOnViewIds) {
  RawClient& raw = AddRaw();
  using namespace protocol;
  // All five go out before any pumping. The reliable channel keeps them in order, so the room
  // exists by the time the creations are handled.
  raw.Send(c2s::CreateRoom{"R", 4, true, true});
  raw.Send(c2s::Instantiate{1001, "P", {}, {}, 0});
  raw.Send(c2s::Instantiate{1001, "P", {}, {}, 0});  // taken
  raw.Send(c2s::Instantiate{2001, "P", {}, {}, 0});  // another actor's block
  raw.Send(c2s::Instantiate{1000, "P", {}, {}, 0});  // not in any block of 1..999
  Pump();
  std::vector<uint16_t> codes;
  for (auto& m : raw.received)
    if (auto* e = std::get_if<s2c::Error>(&m)) codes.push_back(e->code);
  // Four creations, three errors: the first one succeeds. The second has a valid id that is in
  // use, the other two have ids the sender may not use at all, whether free or not.
  EXPECT_EQ(codes, (std::vector<uint16_t>{static_cast<uint16_t>(ErrorCode::ViewIdTaken),
                                          static_cast<uint16_t>(ErrorCode::BadViewId),
                                          static_cast<uint16_t>(ErrorCode::BadViewId)}));
}

TEST_F(RoomServiceTest, RefusedJoinsAndCreationsCarryTheirCodes) {
  Client& a = Add("a");
  Client& b = Add("b");
  // A room for one is full as soon as its creator is in it.
  a->CreateRoom("FULL", {1, true, true});
  Pump();
  Client& c = Add("c");
  // The last setting is false, which closes the room to joiners although three of its four places
  // are free.
  c->CreateRoom("SHUT", {4, true, false});
  Pump();
  struct Case {
    const char* room;
    ErrorCode code;
  };
  for (const Case& k : {Case{"NOPE", ErrorCode::RoomNotFound}, Case{"FULL", ErrorCode::RoomFull},
                        Case{"SHUT", ErrorCode::RoomClosed}}) {
    // Each refusal has to leave b outside a room and able to ask again, or the next round's
    // JoinRoom would already fail.
    b.events.clear();
    ASSERT_TRUE(b->JoinRoom(k.room));
    Pump();
    auto failed = Of<event::JoinRoomFailed>(b.events);
    ASSERT_EQ(failed.size(), 1u) << k.room;
    EXPECT_EQ(failed[0].code, static_cast<int>(k.code)) << k.room;
    EXPECT_FALSE(failed[0].message.empty());
    EXPECT_FALSE(b->InRoom());
  }
  b.events.clear();
  ASSERT_TRUE(b->CreateRoom("FULL", {}));
  Pump();
  // A refused creation arrives as ServerError, not as JoinRoomFailed, so a caller has to watch
  // both.
  auto errors = Of<event::ServerError>(b.events);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, static_cast<int>(ErrorCode::RoomNameTaken));
  EXPECT_TRUE(b->CreateRoom("FREE", {}));  // back in the lobby, free to try again
}

TEST_F(RoomServiceTest, ApplicationVersionsNeverMeet) {
  Client& a = Add("a", "1.0");
  a->CreateRoom("R", {});
  Pump();
  Client& old = Add("old", "0.9");
  EXPECT_TRUE(old->RoomList().empty());
  old->JoinRoom("R");
  Pump();
  ASSERT_EQ(Of<event::JoinRoomFailed>(old.events).size(), 1u);
  old->CreateRoom("R", {});  // the same name is free under another version
  Pump();
  EXPECT_TRUE(old->InRoom());
  Client& b = Add("b", "1.0");
  ASSERT_EQ(b->RoomList().size(), 1u);
  // One entry although two rooms are called "R" by now: the list shows those of the client's own
  // version. Default settings give four places, one of them taken.
  EXPECT_EQ(b->RoomList()[0], (RoomInfo{"R", 1, 4}));
}

TEST_F(RoomServiceTest, RoomListIsPushedToClientsOutsideRoomsAndRoomGoesWithItsLastMember) {
  Client& a = Add("a");
  Client& lobby = Add("lobby");
  a->CreateRoom("R", {});
  // The list is pushed and not asked for, so the test allows 400 ms instead of the usual 40.
  Pump(40);
  ASSERT_EQ(lobby->RoomList().size(), 1u);
  EXPECT_FALSE(Of<event::RoomListUpdated>(lobby.events).empty());
  a->LeaveRoom();
  Pump(40);
  EXPECT_TRUE(lobby->RoomList().empty());
  EXPECT_EQ(hub_.Server().Stats().rooms, 0u);
}

TEST_F(RoomServiceTest, DelayedReliableTrafficKeepsItsOrderAndLossySyncIsSurvivable) {
  // Delays of 0 to 200 ms with sends 10 ms apart would let later messages overtake earlier ones
  // unless order is restored on the reliable path.
  LinkConditions bad;
  bad.reliableDelayMin = 0.0;
  bad.reliableDelayMax = 0.2;
  bad.syncDropRate = 0.3;
  bad.syncDelayMin = 0.0;
  bad.syncDelayMax = 0.2;
  Client& a = Add("a", "1.0", bad);
  Client& b = Add("b", "1.0", bad);
  // Add pumps 40 ms, less than a single message may take on this link, so both handshakes need
  // this extra half second.
  Pump(50);
  ASSERT_TRUE(a->CreateRoom("R", {}));
  Pump(40);
  ASSERT_TRUE(b->JoinRoom("R"));
  Pump(50);
  for (int i = 0; i < 50; ++i) {
    a->SendRpc(7, "N" + std::to_string(i), RpcTarget::Others(), {});
    a->SendSync(7, std::vector<uint8_t>{static_cast<uint8_t>(i)});
    Pump(1);
  }
  // A call may wait up to 200 ms on each of the two links; 600 ms covers the last one sent.
  Pump(60);
  auto methods = Methods(b.events);
  ASSERT_EQ(methods.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(methods[i], "N" + std::to_string(i));
  const size_t syncs = Of<event::SyncReceived>(b.events).size();
  // The bounds are wide because the losses are random: more than 10 shows that state still gets
  // through, fewer than 50 that some of it was really lost.
  EXPECT_GT(syncs, 10u);
  EXPECT_LT(syncs, 50u);
}

class SmallBufferTest : public RoomServiceTest {
 protected:
  // Measures a call in its encoded form, so the cap below stays at three calls if the format
  // changes. Sender, view and method must match those the test sends, or the size may differ.
  static size_t CallBytes() {
    std::vector<uint8_t> call;
    protocol::Encode(protocol::ServerMessage{protocol::s2c::Rpc{1, 5, "Paint", {}}}, call);
    return call.size();
  }
  static server::ServerOptions ThreeCalls() {
    server::ServerOptions o;
    o.maxBufferedBytes = 3 * CallBytes();
    // Lower than the seven refusals the test provokes, so a would be thrown out if a full buffer
    // counted as an offence.
    o.violationLimit = 5;
    return o;
  }
  // ThreeCalls is static because it runs before any part of the fixture has been constructed.
  SmallBufferTest() : RoomServiceTest(ThreeCalls()) {}
};

TEST_F(SmallBufferTest, ACallPastTheCapReachesTheMembersAndTellsTheSenderItWasNotKept) {
  Client& a = Add("a");
  Client& b = Add("b");
  MakeRoom({&a, &b});
  for (int i = 0; i < 10; ++i) a->SendRpc(5, "Paint", RpcTarget::AllBuffered(), {});
  Pump();
  EXPECT_EQ(Methods(b.events).size(), 10u);  // the room stays in step
  const auto errors = Of<event::ServerError>(a.events);
  // Ten calls were sent and three fit, so seven errors, one for each call that was passed on but
  // not kept.
  ASSERT_EQ(errors.size(), 7u);
  EXPECT_EQ(errors[0].code, static_cast<int>(ErrorCode::LimitReached));
  EXPECT_NE(errors[0].message.find("Paint"), std::string::npos);
  EXPECT_TRUE(a->InRoom());  // a full buffer is no offence
  Client& late = Add("late");
  late->JoinRoom("R");
  Pump();
  // The late joiner gets the three that fit, while b heard all ten live.
  EXPECT_EQ(Methods(late.events).size(), 3u);
}

class RateLimitTest : public RoomServiceTest {
 protected:
  // A client may send 20 messages at once and then 10 a second; ten offences close the connection.
  static server::ServerOptions Tight() {
    server::ServerOptions o;
    o.rateLimitPerSecond = 10;
    o.rateLimitBurst = 20;
    o.violationLimit = 10;
    return o;
  }
  RateLimitTest() : RoomServiceTest(Tight()) {}
};

TEST_F(RateLimitTest, AFloodIsCutAndRepeatedOffencesCloseTheConnection) {
  Client& a = Add("a");
  MakeRoom({&a});
  RawClient& raw = AddRaw();
  raw.Send(protocol::c2s::JoinRoom{"R"});
  Pump();
  a.events.clear();
  // All 100 go out with no time between them. The budget of 20 gains at most 0.4 during the 40 ms
  // of Pump and has also paid for Hello and the join, so about 18 calls pass and the rest are
  // offences, well over the limit of 10.
  for (int i = 0; i < 100; ++i) raw.Send(protocol::c2s::Rpc{7, "Spam", RpcTarget::Others(), {}});
  Pump();
  const auto got = Of<event::RpcReceived>(a.events).size();
  EXPECT_LT(got, 25u);
  EXPECT_GT(got, 0u);
  EXPECT_TRUE(raw.lost);
  EXPECT_GE(hub_.Server().Stats().closedForViolations, 1u);
  ASSERT_FALSE(Of<event::PlayerLeftRoom>(a.events).empty());  // and it left like any other
  EXPECT_EQ(a->Room().MemberCount(), 1);
}

TEST_F(RoomServiceTest, AnythingBeforeTheHandshakeClosesWithoutAReply) {
  RawClient raw;
  // Built by hand because AddRaw would send Hello. It is not in raws_, so Pump would not serve it
  // and the loop below does.
  raw.transport = hub_.CreateClient();
  raw.transport->Connect();
  raw.Service(now_);
  raw.Send(protocol::c2s::CreateRoom{"R", 4, true, true});
  for (int i = 0; i < 3; ++i) raw.Service(now_ += 0.01);
  EXPECT_TRUE(raw.received.empty());
  EXPECT_TRUE(raw.lost);
  EXPECT_EQ(hub_.Server().Stats().rooms, 0u);
}

}  // namespace
}  // namespace rumble::net

namespace rumble::net {
namespace {

// Links that drop without a goodbye; the place is kept for two seconds.
class ResumeTest : public RoomServiceTest {
 protected:
  static server::ServerOptions Options() {
    server::ServerOptions o;
    o.resumeSeconds = 2.0;
    return o;
  }
  // Options is static so that it can run before the base is built; the other constructor lets a
  // derived fixture start from these options and add its own.
  ResumeTest() : RoomServiceTest(Options()) {}
  explicit ResumeTest(const server::ServerOptions& options) : RoomServiceTest(options) {}

  // Clients and raw clients take hub links in the order they are made.
  Client& AddNumbered(const std::string& nick) {
    Client& c = Add(nick);
    c->SetResumeBackoff(0.02, 0.02);  // a retry every 20 ms, so the window's edges are sharp
    return c;
  }
  // Adding a half rounds to the nearest step, so a quotient that falls a hair below a whole number
  // does not lose one. 1.5 s is 150 steps.
  void RunFor(double seconds) { Pump(static_cast<int>(seconds / 0.01 + 0.5)); }

  // Returns the newest message of a type, or null. The pointer goes into r.received and may dangle
  // once more messages arrive, so copy what is needed before the next Pump.
  template <typename M>
  static const M* Last(const RawClient& r) {
    for (auto it = r.received.rbegin(); it != r.received.rend(); ++it)
      if (auto* m = std::get_if<M>(&*it)) return m;
    return nullptr;
  }
};

TEST_F(ResumeTest, ADroppedMemberKeepsItsPlaceAndGetsBackOnlyWhatItMissed) {
  Client& a = AddNumbered("a");  // link 0
  Client& b = AddNumbered("b");  // link 1
  Client& c = AddNumbered("c");  // link 2
  MakeRoom({&a, &b, &c});
  const int32_t gone = *a->AllocateViewId();
  const int32_t kept = *a->AllocateViewId();
  ASSERT_TRUE(a->Instantiate(gone, "Pickup", {}, {}, 0));
  ASSERT_TRUE(a->Instantiate(kept, "Player", {}, {}, 0));
  ASSERT_TRUE(a->TransferOwnership(kept, b->Room().localActor));
  a->SendRpc(5, "Before", RpcTarget::AllBuffered(), {});
  Pump();
  // From here b's log holds just what it gets after the setup, so "Before" or the object "kept"
  // turning up again would show below.
  b.events.clear();

  // Cuts b's link for one second, half of the time its place is kept, so b can get back in.
  hub_.Cut(1, 1.0);
  Pump();
  EXPECT_EQ(Of<event::PlayerWentQuiet>(a.events).size(), 1u);
  EXPECT_TRUE(Of<event::PlayerLeftRoom>(a.events).empty());
  EXPECT_TRUE(a->Room().Member(2)->quiet);
  EXPECT_EQ(Of<event::Reconnecting>(b.events).size(), 1u);
  EXPECT_TRUE(b->InRoom());  // the game still sees its room

  // While b is away the room moves on.
  a->SetRoomProperties({{"map", std::string("Cave")}});
  a->SendRpc(5, "Kept", RpcTarget::AllBuffered(), {});
  a->SendRpc(5, "Lost", RpcTarget::All(), {});
  // The id is freed and taken again while b is away. b has to get both a removal and a creation
  // for the same number, or it would go on showing the old object as the new one.
  ASSERT_TRUE(a->Destroy(gone));
  const int32_t made = *a->AllocateViewId();  // the removed one's id, used anew
  ASSERT_TRUE(a->Instantiate(made, "Pickup", {}, {}, 0));
  // State is not part of the call history, yet the latest one has to reach b on its return, since
  // the object may not send another for a while.
  ASSERT_TRUE(a->SendSync(made, std::vector<uint8_t>{9, 9}));
  ASSERT_TRUE(c->LeaveRoom());
  // With the 40 ms before it this makes 1.54 s since the cut: past the one second the link is
  // down, and still inside the two-second window.
  RunFor(1.5);

  ASSERT_EQ(Of<event::Resumed>(b.events).size(), 1u);
  EXPECT_EQ(b->Room().localActor, 2);
  EXPECT_EQ(b->ViewOwner(kept), 2);
  EXPECT_EQ(b->Room().MemberCount(), 2);
  EXPECT_EQ(std::get<std::string>(*b->Room().Property("map")), "Cave");
  EXPECT_EQ(Methods(b.events), (std::vector<std::string>{"Kept"}));  // not "Before" again, not "Lost"
  ASSERT_EQ(Of<event::PlayerLeftRoom>(b.events).size(), 1u);
  EXPECT_EQ(Of<event::PlayerLeftRoom>(b.events)[0].member.actorNumber, 3);
  ASSERT_EQ(Of<event::ObjectDestroyed>(b.events).size(), 1u);
  EXPECT_EQ(Of<event::ObjectDestroyed>(b.events)[0].viewId, gone);
  ASSERT_EQ(Of<event::ObjectCreated>(b.events).size(), 1u);
  EXPECT_EQ(Of<event::ObjectCreated>(b.events)[0].viewId, made);
  ASSERT_EQ(Of<event::SyncReceived>(b.events).size(), 1u);
  EXPECT_EQ(Of<event::SyncReceived>(b.events)[0].bytes, (std::vector<uint8_t>{9, 9}));
  EXPECT_EQ(Of<event::PlayerCameBack>(a.events).size(), 1u);
  EXPECT_FALSE(a->Room().Member(2)->quiet);

  // Back for real: what is sent now reaches it again.
  a.events.clear();
  b->SendRpc(5, "Hello", RpcTarget::Others(), {});
  Pump();
  EXPECT_EQ(Methods(a.events), (std::vector<std::string>{"Hello"}));
}

TEST_F(ResumeTest, WhatTheDroppedLinkHadOnItsWayComesBackOnceAndInOrder) {
  Client& a = AddNumbered("a");  // link 0
  Client& b = AddNumbered("b");  // link 1
  MakeRoom({&a, &b});
  const int32_t early = *a->AllocateViewId();
  ASSERT_TRUE(a->Instantiate(early, "Pickup", {}, {}, 0));
  a->SendRpc(5, "Zero", RpcTarget::AllBuffered(), {});
  // A returning member names how many messages it has taken in. If state were counted, this one
  // would shift the number and a history entry would be skipped or sent twice.
  ASSERT_TRUE(a->SendSync(early, std::vector<uint8_t>{1}));  // state, which the count leaves out
  Pump();
  ASSERT_EQ(Of<event::SyncReceived>(b.events).size(), 1u);
  b.events.clear();

  // The server queues these to b and hands them to its link, which dies before b reads them.
  a->SendRpc(5, "One", RpcTarget::AllBuffered(), {});
  const int32_t made = *a->AllocateViewId();
  ASSERT_TRUE(a->Instantiate(made, "Player", {}, {}, 0));
  a->SendRpc(made, "Two", RpcTarget::AllBuffered(), {});
  ASSERT_TRUE(a->TransferOwnership(made, 2));
  // Just a is served, so its messages reach the server and go out towards b, but b does not read
  // them. Pump would have served b as well and left nothing to lose.
  a->Service(now_ += 0.01);
  hub_.Cut(1, 0.5);
  RunFor(1.0);

  ASSERT_EQ(Of<event::Resumed>(b.events).size(), 1u);
  // "Zero" was read before the cut and must not return; "One" and "Two" were on their way and come
  // exactly once.
  EXPECT_EQ(Methods(b.events), (std::vector<std::string>{"One", "Two"}));
  ASSERT_EQ(Of<event::ObjectCreated>(b.events).size(), 1u);
  EXPECT_EQ(Of<event::ObjectCreated>(b.events)[0].viewId, made);
  EXPECT_TRUE(Of<event::ObjectDestroyed>(b.events).empty());  // what it had stays as it was
  EXPECT_EQ(b->ViewOwner(made), 2);
  EXPECT_EQ(b->ViewOwner(early), 1);
}

TEST_F(ResumeTest, AMasterBackFromADropIsNotSentItsOwnObjectsAgain) {
  Client& a = AddNumbered("a");
  Client& b = AddNumbered("b");
  MakeRoom({&a, &b});
  // Puts another member's call into the history, one a has already heard, next to a's own "Spawn",
  // which it ran itself on sending.
  b->SendRpc(5, "FromB", RpcTarget::AllBuffered(), {});
  Pump();
  const int32_t mine = *a->AllocateViewId();
  ASSERT_TRUE(a->Instantiate(mine, "Player", {}, {}, 0));
  a->SendRpc(mine, "Spawn", RpcTarget::AllBuffered(), {});
  Pump();
  a.events.clear();
  hub_.Cut(0, 0.3);
  RunFor(0.8);
  ASSERT_EQ(Of<event::Resumed>(a.events).size(), 1u);
  // Neither call may come back: "FromB" was read before the drop, and "Spawn" as a received call
  // would run a second time.
  EXPECT_TRUE(Methods(a.events).empty());
  EXPECT_TRUE(Of<event::ObjectCreated>(a.events).empty());
  EXPECT_TRUE(Of<event::ObjectDestroyed>(a.events).empty());
  // The object stays with a through the drop, although the master role does not; objects change
  // hands when a place is given up, not when it goes quiet.
  EXPECT_EQ(a->ViewOwner(mine), 1);
}

TEST_F(ResumeTest, AMasterWhoDropsHandsTheRoleOnAtOnceAndComesBackAsAMember) {
  Client& a = AddNumbered("a");
  Client& b = AddNumbered("b");
  MakeRoom({&a, &b});
  hub_.Cut(0, 0.5);
  // 40 ms after the cut, far inside the two-second window, b is already master. The place waits
  // for its member, the role does not.
  Pump();
  EXPECT_TRUE(b->IsMasterClient());
  EXPECT_EQ(Of<event::MasterClientSwitched>(b.events).size(), 1u);
  RunFor(1.0);
  ASSERT_EQ(Of<event::Resumed>(a.events).size(), 1u);
  EXPECT_FALSE(a->IsMasterClient());
  // a learns of the switch on its return, and the role is not handed back to it.
  EXPECT_EQ(Of<event::MasterClientSwitched>(a.events).size(), 1u);
  EXPECT_TRUE(b->IsMasterClient());
}

TEST_F(ResumeTest, TheWindowsEdges) {
  struct Case {
    const char* what;
    double cut;
    bool resumed;
  };
  // One tenth of a second to either side of the two-second window; with a retry every 20 ms the
  // return falls clearly on one side.
  for (const Case& k : {Case{"back just inside", 1.9, true}, Case{"just outside", 2.1, false}}) {
    SCOPED_TRACE(k.what);
    // Links are numbered through the whole test, so the second round's b is on link 3, not 1. This
    // holds because the test adds no raw clients, which would take numbers too.
    const int first = static_cast<int>(clients_.size());
    Client& a = AddNumbered("a");
    Client& b = AddNumbered("b");
    // Named after the case, since the first round's room is still there in the second.
    ASSERT_TRUE(a->CreateRoom(k.what, {4, true, true}));
    Pump();
    ASSERT_TRUE(b->JoinRoom(k.what));
    Pump();
    a.events.clear();
    hub_.Cut(first + 1, k.cut);
    RunFor(k.cut + 0.5);
    EXPECT_EQ(Of<event::Resumed>(b.events).size(), k.resumed ? 1u : 0u);
    EXPECT_EQ(Of<event::PlayerLeftRoom>(a.events).size(), k.resumed ? 0u : 1u);
    EXPECT_EQ(b->InRoom(), k.resumed);
    if (!k.resumed) {
      // Told the place is gone, and back in the lobby to join again.
      EXPECT_EQ(Of<event::ConnectionLost>(b.events).size(), 1u);
      EXPECT_TRUE(b->IsConnected());
      EXPECT_TRUE(b->JoinRoom(k.what));
      Pump();
      // The place was lost for good, so b returns as a new member: 1 is a, 2 was its old number, 3
      // is next.
      EXPECT_EQ(b->Room().localActor, 3);
    }
  }
}

TEST_F(ResumeTest, TheRoomWaitsForAnAbsentMemberAndGoesWithItsWindow) {
  Client& a = AddNumbered("a");
  Client& b = AddNumbered("b");
  Client& d = AddNumbered("d");
  MakeRoom({&a, &b});
  hub_.Cut(1, 1.0);
  Pump();
  ASSERT_TRUE(a->LeaveRoom());  // the last member still here
  Pump();
  // Nobody is connected to the room now, but b's place still holds it open.
  EXPECT_EQ(hub_.Server().Stats().rooms, 1u);
  RunFor(1.5);
  ASSERT_EQ(Of<event::Resumed>(b.events).size(), 1u);
  EXPECT_TRUE(b->IsMasterClient());  // alone in its room
  EXPECT_EQ(b->Room().MemberCount(), 1);

  // Ten seconds is far beyond the window, so this time the place runs out, and with it the room.
  hub_.Cut(1, 10.0);
  RunFor(2.5);
  EXPECT_EQ(hub_.Server().Stats().rooms, 0u);
  // JoinRoom may return true, because the server's refusal comes later. The comma pumps first and
  // then looks, so the check passes whether the request is refused at once or by the server.
  EXPECT_FALSE(d->JoinRoom("R") && (Pump(), d->InRoom()));
}

TEST_F(ResumeTest, ATokenIsBoundToItsPlaceAndServesOnce) {
  Client& a = AddNumbered("a");  // link 0
  MakeRoom({&a});
  RawClient& r = AddRaw();       // link 1
  r.Send(protocol::c2s::JoinRoom{"R"});
  Pump();
  const auto* entered = Last<protocol::s2c::RoomEntered>(r);
  ASSERT_TRUE(entered);
  // Copied, not referenced: entered points into r.received, which can move as messages arrive.
  const protocol::Bytes token = entered->resumeToken;
  ASSERT_EQ(token.size(), protocol::kResumeTokenBytes);
  const int32_t actor = entered->localActor;
  hub_.Cut(1, 0.1);
  RunFor(0.2);

  // Each attempt comes from a new connection, as after a real drop. It takes 80 ms, so all five
  // fit well inside the two seconds the place is kept.
  auto resume = [&](const std::string& room, int32_t who, protocol::Bytes t) {
    RawClient& x = AddRaw();
    x.Send(protocol::c2s::Resume{room, who, std::move(t)});
    Pump();
    const auto* failed = Last<protocol::s2c::JoinFailed>(x);
    const auto* back = Last<protocol::s2c::RoomEntered>(x);
    // Exactly one of the two answers must have come; neither or both is a failure.
    EXPECT_TRUE(!failed != !back);
    if (failed) EXPECT_EQ(failed->code, static_cast<uint16_t>(ErrorCode::ResumeRefused));
    return back ? std::optional(*back) : std::nullopt;
  };
  protocol::Bytes wrong = token;
  // A single flipped bit keeps the length right, so the refusal is about the content.
  wrong[0] ^= 1;
  EXPECT_FALSE(resume("R", actor, wrong));           // guessed
  EXPECT_FALSE(resume("R", 1, token));               // another member's place
  EXPECT_FALSE(resume("Elsewhere", actor, token));   // another room
  // Three failed attempts have not used up the place or its token; the right holder can still come
  // back.
  EXPECT_TRUE(a->Room().Member(actor)->quiet);
  auto back = resume("R", actor, token);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->resumed);
  EXPECT_EQ(back->localActor, actor);
  // A new token comes with the resume, so the member can survive another drop while the old one is
  // spent.
  EXPECT_NE(back->resumeToken, token);
  EXPECT_FALSE(resume("R", actor, token));           // used already
}

// Only the last three history entries of a member's stream are kept.
class ShortResumeMemoryTest : public ResumeTest {
 protected:
  static server::ServerOptions Options() {
    server::ServerOptions o = ResumeTest::Options();
    // Makes the memory shorter than the five entries each case sends, so that a count can be too
    // old to serve.
    o.resumeMarks = 3;
    return o;
  }
  ShortResumeMemoryTest() : ResumeTest(Options()) {}
};

TEST_F(ShortResumeMemoryTest, ACountTheRoomCannotServeEndsThePlaceCleanly) {
  Client& a = AddNumbered("a");  // link 0
  MakeRoom({&a});
  // a has link 0. Each case then takes two, one for the member and one for its return, and the
  // test must count along to cut the right one.
  int links = 1;
  struct Case {
    const char* what;
    std::function<uint32_t(uint32_t)> count;  // from what the member took in
    bool resumed;
    bool cut = true;  // else the server still counts the old link as up
  };
  // The count a member names decides where its replay starts. One too many claims something that
  // was never sent, the largest value would wrap to 0 if one were added, and 0 lies before the
  // three entries that are kept.
  const std::vector<Case> cases = {
      {"what it took in", [](uint32_t got) { return got; }, true},
      {"one it was never sent", [](uint32_t got) { return got + 1; }, false},
      {"a hostile count", [](uint32_t) { return UINT32_MAX; }, false},
      {"a hostile count, the old link still up", [](uint32_t) { return UINT32_MAX; }, false, false},
      {"from before what the room keeps", [](uint32_t) { return 0u; }, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    RawClient& r = AddRaw();
    const int link = links++;
    r.Send(protocol::c2s::JoinRoom{"R"});
    Pump();
    const auto* entered = Last<protocol::s2c::RoomEntered>(r);
    ASSERT_TRUE(entered);
    const int32_t actor = entered->localActor;
    const protocol::Bytes token = entered->resumeToken;
    // Five history entries reach it, more than the room keeps the places of.
    const int32_t object = *a->AllocateViewId();
    ASSERT_TRUE(a->Instantiate(object, "Pickup", {}, {}, 0));
    for (int i = 0; i < 4; ++i) a->SendRpc(object, "Call", RpcTarget::AllBuffered(), {});
    Pump();
    // Walks back from the newest message to RoomEntered, so it counts what came after the entry:
    // the object and four calls make at least five.
    uint32_t got = 0;
    for (auto it = r.received.rbegin(); it != r.received.rend(); ++it, ++got)
      if (std::holds_alternative<protocol::s2c::RoomEntered>(*it)) break;
    ASSERT_GE(got, 5u);
    a.events.clear();
    // When the link stays up, the server meets a Resume for a place whose member it still counts
    // as present, and has to end that connection as well.
    if (k.cut) hub_.Cut(link, 10.0);
    Pump();

    RawClient& x = AddRaw();
    ++links;
    x.Send(protocol::c2s::Resume{"R", actor, token, k.count(got)});
    Pump();
    const auto* back = Last<protocol::s2c::RoomEntered>(x);
    const auto* failed = Last<protocol::s2c::JoinFailed>(x);
    EXPECT_TRUE(!back != !failed);
    if (k.resumed) {
      ASSERT_TRUE(back);
      EXPECT_TRUE(back->resumed);
      EXPECT_EQ(std::count_if(x.received.begin(), x.received.end(),
                              [](const auto& m) { return std::holds_alternative<protocol::s2c::Rpc>(m); }),
                0);  // nothing again of what it had
      // Gives the place back, so the next case starts again with a alone in the room.
      x.Send(protocol::c2s::LeaveRoom{});
    } else {
      // Not half a resume: the place is gone, as after its window, and the others are told.
      ASSERT_TRUE(failed);
      EXPECT_EQ(failed->code, static_cast<uint16_t>(ErrorCode::ResumeRefused));
      EXPECT_EQ(Of<event::PlayerLeftRoom>(a.events).size(), 1u);
      // The member is gone at once, not when its window ends: a resume that cannot be served in
      // full would leave it with gaps it knows nothing of.
      EXPECT_EQ(a->Room().Member(actor), nullptr);
      EXPECT_TRUE(r.lost);
    }
    // Takes the buffered calls with it, so the next member joins a room without history and its
    // count starts from the same point.
    ASSERT_TRUE(a->Destroy(object));
    Pump();
  }
  EXPECT_EQ(a->Room().MemberCount(), 1);
}

TEST_F(ResumeTest, ASecondDropWhileResumingKeepsThePlaceWaiting) {
  Client& a = AddNumbered("a");
  Client& b = AddNumbered("b");
  MakeRoom({&a, &b});
  hub_.Cut(1, 0.5);
  RunFor(0.3);
  // b's link is back for a moment, then drops again before it could say who it is.
  hub_.Cut(1, 0.0);
  now_ += 0.05;  // past its next retry
  // Just b is served, so it gets as far as a new connection but not to an answer, and is cut off
  // again in that state.
  b->Service(now_);
  ASSERT_TRUE(b->Resuming());
  hub_.Cut(1, 0.5);
  RunFor(0.2);
  EXPECT_TRUE(Of<event::Resumed>(b.events).empty());
  EXPECT_TRUE(a->Room().Member(2)->quiet);
  // From the first cut this makes 1.55 s, inside two seconds even if the second drop did not start
  // the window anew.
  RunFor(1.0);
  EXPECT_EQ(Of<event::Resumed>(b.events).size(), 1u);
  EXPECT_TRUE(Of<event::PlayerLeftRoom>(a.events).empty());
  // The attempt that was cut short does not count as a resume.
  EXPECT_EQ(hub_.Server().Stats().resumed, 1u);
}

}  // namespace
}  // namespace rumble::net
