/*
 * Takes messages through encode, decode and encode again, and compares the two byte strings, so a
 * field lost on the way shows up as a difference in bytes. The same packets, cut short, extended
 * or nested, must then be refused whole, as must packets written field by field with a broken
 * value. A successful decode yields a list of messages, which is why a single message is read at
 * index 0. The round trips don't notice a layout changed in encoder and decoder alike.
 */
#include <gtest/gtest.h>

#include "protocol/messages.h"
#include "protocol/wire.h"

namespace rumble::protocol {
namespace {

// Starts from an empty vector, so the result is exactly one message's packet. Inside this
// namespace the function hides the type of the same name, hence the spelled-out protocol::Bytes in
// the samples.
std::vector<uint8_t> Bytes(const ClientMessage& m) {
  std::vector<uint8_t> out;
  Encode(m, out);
  return out;
}

// A bare message struct selects the overload whose variant can hold it: Bytes(c2s::Resume{...})
// takes the client one.
std::vector<uint8_t> Bytes(const ServerMessage& m) {
  std::vector<uint8_t> out;
  Encode(m, out);
  return out;
}

// Resume must stay out of this list: cutting its last four bytes leaves a valid older Resume,
// which would break the rule that every truncation is refused. It has its own test below.
std::vector<ClientMessage> ClientSamples() {
  return {
      c2s::Hello{kProtocolVersion, "1.0"},
      c2s::SetNickName{"Player417"},
      c2s::CreateRoom{"K7ZQ2", 4, true, false},
      c2s::JoinRoom{"K7ZQ2"},
      c2s::LeaveRoom{},
      c2s::SetProperties{{{"map", std::string("Arena")}, {"gamemode", 0}, {"f", 1.5f}, {"b", true}}},
      c2s::Rpc{1001, "Hit", RpcTarget::Member(3),
               {int32_t{-7}, 2.5f, false, std::string("Fireball"), protocol::Bytes{0, 1, 255}, Vec3{1, -2, 3}}},
      c2s::Rpc{5, "ImInGame", RpcTarget::AllBuffered(), {}},
      c2s::Instantiate{2001, "Player", Vec3{1, 2, 0}, Vec3{0, 0, 90}, 0},
      c2s::TransferOwnership{2001, 3},
      c2s::Destroy{2001},
      c2s::Sync{2001, protocol::Bytes(28, 7)},
      c2s::RemoveBuffered{1, "ImInGame"},
      c2s::RemoveBuffered{2001, ""},
  };
}

TEST(Codec, ClientMessagesRoundTripAndEveryTruncationIsRefused) {
  for (const ClientMessage& m : ClientSamples()) {
    auto bytes = Bytes(m);
    auto decoded = DecodeClientPacket(bytes);
    // The index is the message's alternative in the variant, not its place in the sample list, so
    // both Rpc samples report the same number.
    ASSERT_TRUE(decoded) << "message index " << m.index();
    ASSERT_EQ(decoded->size(), 1u);
    EXPECT_EQ(Bytes((*decoded)[0]), bytes);
    // Starts at zero, so the empty packet is tried too; for the one-byte LeaveRoom it is the only
    // cut.
    for (size_t n = 0; n < bytes.size(); ++n)
      EXPECT_FALSE(DecodeClientPacket(std::span(bytes).first(n))) << "index " << m.index() << " cut at " << n;
    // Changes the buffer in place, so it has to follow the comparison and the cuts, which need the
    // exact encoding.
    bytes.push_back(0);
    EXPECT_FALSE(DecodeClientPacket(bytes)) << "trailing byte accepted, index " << m.index();
  }
}

// The count was added behind the older Resume's fields: without it the message reads as before,
// and a count cut short is refused.
TEST(Codec, AResumeReadsWithOrWithoutWhatTheClientReceived) {
  std::vector<uint8_t> older = Bytes(c2s::Resume{"K7ZQ2", 3, {1, 2, 3}});
  // The count has its top bit set, so reading it back through a narrower type would change it.
  std::vector<uint8_t> bytes = Bytes(c2s::Resume{"K7ZQ2", 3, {1, 2, 3}, 0xfffffffe});
  ASSERT_EQ(bytes.size(), older.size() + 4);
  auto decoded = DecodeClientPacket(bytes);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(std::get<c2s::Resume>((*decoded)[0]).received, 0xfffffffeu);
  decoded = DecodeClientPacket(older);
  ASSERT_TRUE(decoded);
  EXPECT_FALSE(std::get<c2s::Resume>((*decoded)[0]).received);
  // Skips the cut at older.size(), which is the valid older form, and tries one, two and three of
  // the count's four bytes.
  for (size_t n = older.size() + 1; n < bytes.size(); ++n)
    EXPECT_FALSE(DecodeClientPacket(std::span(bytes).first(n))) << "cut at " << n;
  bytes.push_back(0);
  EXPECT_FALSE(DecodeClientPacket(bytes));
}

TEST(Codec, ServerMessagesRoundTrip) {
  s2c::RoomEntered entered;
  entered.created = true;
  entered.name = "ROOM1";
  entered.maxPlayers = 4;
  entered.localActor = 2;
  entered.masterActor = 1;
  entered.members = {{1, "a"}, {2, "b"}};
  entered.properties = {{"map", std::string("Arena")}};
  std::vector<ServerMessage> samples = {
      s2c::Welcome{}, s2c::RoomList{{{"A", 1, 4}, {"B", 4, 4}}}, entered, s2c::JoinFailed{11, "Room does not exist"},
      s2c::MemberJoined{{3, "c"}}, s2c::MemberLeft{3}, s2c::MemberLeft{1, 2}, s2c::MasterChanged{2}, s2c::NickNameChanged{2, "bob"},
      s2c::PropertiesChanged{1, {{"gamemode", 1}}}, s2c::Rpc{1, 7, "StartGame", {Vec3{1, 2, 3}}},
      s2c::ObjectCreated{1001, "Player", {}, {}, 0, 2, 1}, s2c::OwnershipChanged{1001, 2}, s2c::ObjectDestroyed{1001},
      s2c::Sync{2, 1001, {1, 2, 3}}, s2c::Error{20, "no"}, s2c::LeftRoom{}};
  for (const ServerMessage& m : samples) {
    auto bytes = Bytes(m);
    auto decoded = DecodeServerPacket(bytes);
    ASSERT_TRUE(decoded) << "message index " << m.index();
    EXPECT_EQ(Bytes((*decoded)[0]), bytes);
    // Without this guard, size() - 1 on an empty encoding would wrap around to a huge length. Only
    // the last byte is cut here, unlike in the client test.
    if (!bytes.empty()) {
      EXPECT_FALSE(DecodeServerPacket(std::span(bytes).first(bytes.size() - 1)));
    }
  }
}

TEST(Codec, BatchCarriesSeveralMessagesAndALoneMessageGoesBare) {
  BatchBuilder batch;
  auto one = Bytes(ClientMessage{c2s::JoinRoom{"A"}});
  batch.Add(one);
  // Reading the packet doesn't close the builder: the next Add turns the same builder into a real
  // batch. With entries of 4 and 9 bytes that makes 20: tag 1, count 2, and a 2-byte length before
  // each entry.
  EXPECT_EQ(std::vector<uint8_t>(batch.Packet().begin(), batch.Packet().end()), one);
  auto two = Bytes(ClientMessage{c2s::Sync{1001, {1, 2}}});
  batch.Add(two);
  auto decoded = DecodeClientPacket(batch.Packet());
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->size(), 2u);
  EXPECT_TRUE(std::holds_alternative<c2s::JoinRoom>((*decoded)[0]));
  EXPECT_TRUE(std::holds_alternative<c2s::Sync>((*decoded)[1]));

  // A batch inside a batch, or a bad message anywhere in it, refuses the whole packet.
  std::vector<uint8_t> inner(batch.Packet().begin(), batch.Packet().end());
  // The plain message has to go in as well: a builder holding only the inner batch would send it
  // bare, and that packet is valid.
  BatchBuilder outer;
  outer.Add(one);
  outer.Add(inner);
  EXPECT_FALSE(DecodeClientPacket(outer.Packet()));
  // The good message comes first, so a decoder that returned what it had read before the bad entry
  // would fail here.
  BatchBuilder withBad;
  withBad.Add(one);
  withBad.Add(std::vector<uint8_t>{0xEE});
  EXPECT_FALSE(DecodeClientPacket(withBad.Packet()));
}

// Hand-built packets: each breaks one cap or range and must be refused.
std::vector<uint8_t> Crafted(uint8_t tag, const std::function<void(Writer&)>& body) {
  // The fields bypass Encode, so a body can write counts, tags and values that no message struct
  // would produce.
  std::vector<uint8_t> out;
  Writer w(out);
  w.U8(tag);
  body(w);
  return out;
}

TEST(Codec, RefusesWhatBreaksACap) {
  // Tags are given as numbers, so these packets don't follow a change made in the encoder. In hex,
  // 11 is 0b and 15 is 0f.
  const uint8_t hello = 1, nick = 2, create = 3, join = 4, props = 6, rpc = 7, inst = 8, sync = 11, unbuffer = 15;
  struct Case {
    const char* what;
    std::vector<uint8_t> packet;
  };
  std::vector<Case> cases = {
      {"app version too long", Crafted(hello, [](Writer& w) { w.U16(1); w.Str(std::string(kMaxAppVersion + 1, 'v')); })},
      {"nick too long", Crafted(nick, [](Writer& w) { w.Str(std::string(kMaxNickName + 1, 'n')); })},
      {"room name too long", Crafted(join, [](Writer& w) { w.Str(std::string(kMaxRoomName + 1, 'r')); })},
      {"empty room name", Crafted(join, [](Writer& w) { w.Str(""); })},
      {"zero max players", Crafted(create, [](Writer& w) { w.Str("A"); w.U8(0); w.Bool(true); w.Bool(true); })},
      {"bool out of range", Crafted(create, [](Writer& w) { w.Str("A"); w.U8(4); w.U8(2); w.Bool(true); })},
      {"too many properties", Crafted(props, [](Writer& w) {
         // All the announced entries follow, under distinct keys, so neither a short packet nor a
         // duplicate key can cause the refusal. The count is one byte, so the cap must stay below
         // 255 for this case to work.
         w.U8(kMaxProperties + 1);
         for (size_t i = 0; i <= kMaxProperties; ++i) { w.Str("k" + std::to_string(i)); w.U8(0); w.I32(1); }
       })},
      {"duplicate property key", Crafted(props, [](Writer& w) {
         w.U8(2);
         for (int i = 0; i < 2; ++i) { w.Str("k"); w.U8(0); w.I32(1); }
       })},
      {"property key too long", Crafted(props, [](Writer& w) {
         w.U8(1); w.Str(std::string(kMaxPropertyKey + 1, 'k')); w.U8(0); w.I32(1);
       })},
      {"unknown property type", Crafted(props, [](Writer& w) { w.U8(1); w.Str("k"); w.U8(9); w.I32(1); })},
      {"method name too long", Crafted(rpc, [](Writer& w) {
         // The two closing zeros are the target, all, and an argument count of none, which leaves
         // the name as the only fault.
         w.I32(5); w.Str(std::string(kMaxMethodName + 1, 'm')); w.U8(0); w.U8(0);
       })},
      {"too many args", Crafted(rpc, [](Writer& w) {
         w.I32(5); w.Str("M"); w.U8(0); w.U8(kMaxArgs + 1);
         for (size_t i = 0; i <= kMaxArgs; ++i) { w.U8(0); w.I32(1); }
       })},
      {"argument type outside the six", Crafted(rpc, [](Writer& w) { w.I32(5); w.Str("M"); w.U8(0); w.U8(1); w.U8(6); })},
      {"unknown target", Crafted(rpc, [](Writer& w) { w.I32(5); w.Str("M"); w.U8(2); w.U8(0); })},
      {"NaN float", Crafted(rpc, [](Writer& w) { w.I32(5); w.Str("M"); w.U8(0); w.U8(1); w.U8(1); w.U32(0x7FC00000); })},
      {"byte argument too long", Crafted(rpc, [](Writer& w) {
         w.I32(5); w.Str("M"); w.U8(0); w.U8(1); w.U8(4); w.Bytes(std::vector<uint8_t>(kMaxArgBytes + 1));
       })},
      {"view id zero", Crafted(rpc, [](Writer& w) { w.I32(0); w.Str("M"); w.U8(0); w.U8(0); })},
      {"creation with a scene view id", Crafted(inst, [](Writer& w) {
         // Uses the highest scene id, the edge of the refused range. The six floats are position
         // and rotation.
         w.I32(kMaxSceneViewId); w.Str("P"); for (int i = 0; i < 6; ++i) w.F32(0); w.U8(0);
       })},
      {"removing the calls of view zero", Crafted(unbuffer, [](Writer& w) { w.I32(0); w.Str(""); })},
      {"sync too long", Crafted(sync, [](Writer& w) { w.I32(1001); w.Bytes(std::vector<uint8_t>(kMaxSyncBytes + 1)); })},
      {"length prefix beyond the end", Crafted(nick, [](Writer& w) { w.U16(10); w.U8('a'); })},
      {"server tag from a client", Crafted(64, [](Writer& w) { w.U16(1); })},
      {"unknown tag", Crafted(99, [](Writer&) {})},
      {"packet over the size cap", std::vector<uint8_t>(kMaxClientPacketBytes + 1, 0)},
      {"empty packet", {}},
  };
  // EXPECT rather than ASSERT lets the remaining cases run after a failure, each named by its
  // label.
  for (const Case& c : cases) EXPECT_FALSE(DecodeClientPacket(c.packet)) << c.what;
}

TEST(Wire, ReaderFailureSticks) {
  std::vector<uint8_t> data = {1, 2};
  Reader r(data);
  // Low byte first: 1, 2 reads as 0x0201 and uses up the data.
  EXPECT_EQ(r.U16(), 0x0201);
  // A failed read returns zero, which looks like a real zero, so callers have to ask Ok() before
  // relying on a value.
  EXPECT_EQ(r.U32(), 0u);
  EXPECT_FALSE(r.Ok());
  EXPECT_EQ(r.U8(), 0u);  // keeps failing, never reads past the end
  EXPECT_FALSE(r.Ok());
}

}  // namespace
}  // namespace rumble::protocol
