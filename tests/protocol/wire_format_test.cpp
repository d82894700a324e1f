// The wire format byte for byte. A round trip passes whatever the layout is; these tables pin
// the layout itself, so that a change of a tag, a field's order, width or byte order fails here
// before it reaches players whose game or server still speaks the old one. Each row is read as
// fields: tag, then the message's fields in order, integers little-endian, strings and byte
// strings behind a u16 length, floats IEEE 754 single precision (1.0 is 0000803f).
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/messages.h"

namespace rumble::protocol {
namespace {

// "01 0300 312e30" -> {0x01, 0x03, 0x00, 0x31, 0x2e, 0x30}; spaces only group the fields.
std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> out;
  std::string digits;
  for (char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  }
  if (digits.size() % 2 != 0) ADD_FAILURE() << "odd number of hex digits in " << text;
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

std::string ToHex(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0xf];
  }
  return out;
}

template <typename Message>
std::vector<uint8_t> Encoded(const Message& m) {
  std::vector<uint8_t> out;
  Encode(m, out);
  return out;
}

template <typename Message>
struct Row {
  const char* what;
  Message message;
  const char* bytes;
};

// Every row's message writes exactly its bytes, and the bytes read back to a message that writes
// them again, so that the decoder reads every field where the encoder puts it.
template <typename Message, typename Decode>
void ExpectTheBytes(const std::vector<Row<Message>>& rows, Decode decode) {
  for (const auto& row : rows) {
    const std::vector<uint8_t> golden = Hex(row.bytes);
    EXPECT_EQ(ToHex(Encoded(row.message)), ToHex(golden)) << row.what;
    auto decoded = decode(golden);
    ASSERT_TRUE(decoded) << row.what;
    ASSERT_EQ(decoded->size(), 1u) << row.what;
    EXPECT_EQ((*decoded)[0].index(), row.message.index()) << row.what;
    EXPECT_EQ(ToHex(Encoded((*decoded)[0])), ToHex(golden)) << row.what;
  }
}

TEST(WireFormat, ClientMessages) {
  const std::vector<Row<ClientMessage>> rows = {
      {"Hello", c2s::Hello{1, "1.0"}, "01 0100 0300 312e30"},
      {"SetNickName", c2s::SetNickName{"Player417"}, "02 0900 506c61796572343137"},
      {"CreateRoom", c2s::CreateRoom{"K7ZQ2", 4, true, false}, "03 0500 4b375a5132 04 01 00"},
      {"JoinRoom", c2s::JoinRoom{"K7ZQ2"}, "04 0500 4b375a5132"},
      {"LeaveRoom", c2s::LeaveRoom{}, "05"},
      // Properties travel in key order, each a key, a type tag (int 0, float 1, bool 2, string 3), a value.
      {"SetProperties",
       c2s::SetProperties{{{"map", std::string("Arena")}, {"gamemode", 0}, {"f", 1.5f}, {"b", true}}},
       "06 04  0100 62 02 01  0100 66 01 0000c03f  0800 67616d656d6f6465 00 00000000  0300 6d6170 03 0500 4172656e61"},
      // Arguments: a count, then each a type tag (int 0, float 1, bool 2, string 3, bytes 4, vector 5)
      // and a value. Targets: all 0, others 1, all buffered 3, one actor 4 followed by the actor.
      {"Rpc to one actor with every argument type",
       c2s::Rpc{1001, "Hit", RpcTarget::Member(3),
                {int32_t{-7}, 2.5f, false, std::string("Fireball"), Bytes{0, 1, 255}, Vec3{1, -2, 3}}},
       "07 e9030000 0300 486974 04 03000000 06  00 f9ffffff  01 00002040  02 00  03 0800 4669726562616c6c"
       "  04 0300 0001ff  05 0000803f 000000c0 00004040"},
      {"Rpc to all", c2s::Rpc{5, "HostStartGame", RpcTarget::All(), {}},
       "07 05000000 0d00 486f7374537461727447616d65 00 00"},
      {"Rpc to the others", c2s::Rpc{1001, "Jump", RpcTarget::Others(), {}}, "07 e9030000 0400 4a756d70 01 00"},
      {"Rpc to all, buffered", c2s::Rpc{5, "ImInGame", RpcTarget::AllBuffered(), {}},
       "07 05000000 0800 496d496e47616d65 03 00"},
      {"Instantiate", c2s::Instantiate{2001, "Player", Vec3{1, 2, 0}, Vec3{0, 0, 90}, 1},
       "08 d1070000 0600 506c61796572  0000803f 00000040 00000000  00000000 00000000 0000b442  01"},
      {"TransferOwnership", c2s::TransferOwnership{2001, 3}, "09 d1070000 03000000"},
      {"Destroy", c2s::Destroy{2001}, "0a d1070000"},
      {"Sync", c2s::Sync{2001, Bytes{7, 7, 7}}, "0b d1070000 0300 070707"},
      {"Resume", c2s::Resume{"K7ZQ2", 3, Bytes{0xab, 0xcd}}, "0e 0500 4b375a5132 03000000 0200 abcd"},
      {"Resume, saying what it received", c2s::Resume{"K7ZQ2", 3, Bytes{0xab, 0xcd}, 258},
       "0e 0500 4b375a5132 03000000 0200 abcd 02010000"},
      {"RemoveBuffered", c2s::RemoveBuffered{1, "ImInGame"}, "0f 01000000 0800 496d496e47616d65"},
  };
  ExpectTheBytes(rows, DecodeClientPacket);
}

TEST(WireFormat, ServerMessages) {
  s2c::RoomEntered entered;
  entered.created = true;
  entered.name = "ROOM1";
  entered.maxPlayers = 4;
  entered.isVisible = true;
  entered.isOpen = false;
  entered.localActor = 2;
  entered.masterActor = 1;
  entered.members = {{1, "a", false}, {2, "b", true}};
  entered.properties = {{"map", std::string("Arena")}};
  entered.roomTime = 1.5f;
  entered.resumeSeconds = 30;
  entered.resumeToken = {0xab, 0xcd};
  entered.resumed = true;
  entered.liveObjects = {1001};
  const std::vector<Row<ServerMessage>> rows = {
      {"Welcome", s2c::Welcome{1}, "40 0100"},
      {"RoomList", s2c::RoomList{{{"A", 1, 4}, {"B", 4, 4}}}, "41 0200  0100 41 01 04  0100 42 04 04"},
      {"RoomEntered", entered,
       "42 01 0500 524f4f4d31 04 01 00 02000000 01000000  02 01000000 0100 61 00 02000000 0100 62 01"
       "  01 0300 6d6170 03 0500 4172656e61  0000c03f 0000f041 0200 abcd 01 0100 e9030000"},
      {"JoinFailed", s2c::JoinFailed{11, "Room does not exist"},
       "43 0b00 1300 526f6f6d20646f6573206e6f74206578697374"},
      {"MemberJoined", s2c::MemberJoined{{3, "c"}}, "44 03000000 0100 63 00"},
      {"MemberLeft", s2c::MemberLeft{3}, "45 03000000 00000000"},
      {"MemberLeft, the master", s2c::MemberLeft{1, 2}, "45 01000000 02000000"},
      {"MasterChanged", s2c::MasterChanged{2}, "46 02000000"},
      {"NickNameChanged", s2c::NickNameChanged{2, "bob"}, "47 02000000 0300 626f62"},
      {"PropertiesChanged", s2c::PropertiesChanged{1, {{"gamemode", 1}}},
       "48 01000000 01 0800 67616d656d6f6465 00 01000000"},
      {"Rpc", s2c::Rpc{1, 7, "StartGame", {Vec3{1, 2, 3}}},
       "49 01000000 07000000 0900 537461727447616d65 01 05 0000803f 00000040 00004040"},
      {"ObjectCreated", s2c::ObjectCreated{1001, "Player", Vec3{1, 2, 0}, Vec3{0, 0, 90}, 1, 2, 1},
       "4a e9030000 0600 506c61796572  0000803f 00000040 00000000  00000000 00000000 0000b442  01 02000000 01000000"},
      {"OwnershipChanged", s2c::OwnershipChanged{1001, 2}, "4b e9030000 02000000"},
      {"ObjectDestroyed", s2c::ObjectDestroyed{1001}, "4c e9030000"},
      {"Sync", s2c::Sync{2, 1001, {1, 2, 3}}, "4d 02000000 e9030000 0300 010203"},
      {"Error", s2c::Error{20, "no"}, "4e 1400 0200 6e6f"},
      {"LeftRoom", s2c::LeftRoom{}, "4f"},
      {"MemberQuiet", s2c::MemberQuiet{3}, "51 03000000"},
      {"MemberBack", s2c::MemberBack{3}, "52 03000000"},
  };
  ExpectTheBytes(rows, DecodeServerPacket);
}

// A batch: tag 7f, a u16 count, then each message behind its u16 length.
TEST(WireFormat, Batch) {
  BatchBuilder batch;
  batch.Add(Encoded(ClientMessage{c2s::JoinRoom{"A"}}));
  batch.Add(Encoded(ClientMessage{c2s::Sync{1001, {1, 2}}}));
  const std::vector<uint8_t> golden = Hex("7f 0200  0400 04 0100 41  0900 0b e9030000 0200 0102");
  EXPECT_EQ(ToHex({batch.Packet().begin(), batch.Packet().end()}), ToHex(golden));
  auto decoded = DecodeClientPacket(golden);
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->size(), 2u);
  EXPECT_EQ(std::get<c2s::JoinRoom>((*decoded)[0]).name, "A");
  EXPECT_EQ(std::get<c2s::Sync>((*decoded)[1]).data, (Bytes{1, 2}));
}

}  // namespace
}  // namespace rumble::protocol
