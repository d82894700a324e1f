/*
 * Checks the SpellHitData serializer in both directions against streams assembled by hand.
 * StreamParts holds the fields of one valid stream, and its Build lays them out in wire order with
 * the Append helpers. Writer tests compare Serialize's output with such a stream or search it for
 * a known run of bytes. Reader tests change chosen fields, build the stream and expect Deserialize
 * to give back either the matching record or an empty optional. The defaults must therefore stay
 * in step with the record "Runebolt", 2, 0.6f, -0.8f.
 */
#include "spells/hit_record.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace rumble {
namespace {

using Bytes = std::vector<std::uint8_t>;

void Append(Bytes& out, std::initializer_list<std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}
// Writes the low byte first whatever the machine's own order: 2 becomes 02 00 00 00 and -1 becomes
// FF FF FF FF. The bits go through an unsigned value so that the shifts are plain for negative
// numbers too.
void AppendInt32(Bytes& out, std::int32_t value) {
  std::uint32_t u;
  std::memcpy(&u, &value, 4);
  Append(out, {std::uint8_t(u), std::uint8_t(u >> 8), std::uint8_t(u >> 16), std::uint8_t(u >> 24)});
}
void AppendText(Bytes& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
}
// A length prefix below 128 plus the text.
void AppendShortString(Bytes& out, const std::string& text) {
  // One byte carries lengths up to 127, since the high bit means that another prefix byte follows.
  // Longer names are tested without this helper.
  out.push_back(static_cast<std::uint8_t>(text.size()));
  AppendText(out, text);
}

// Every field of a hit-record stream, set to what the game writes; a test changes one of them
// to build a stream of another shape.
struct StreamParts {
  std::uint8_t headerType = 0;
  // rootId must equal classId, and libraryId must equal classLibraryId. A test that wants another
  // id, and not a mismatch, has to change both fields of the pair.
  std::int32_t rootId = 1, headerId = -1, major = 1, minor = 0;
  std::uint8_t libraryType = 12;
  std::int32_t libraryId = 2;
  std::string libraryName = "RuneRumble.Spells";
  std::uint8_t classType = 5;
  std::int32_t classId = 1;
  std::string className = "SpellHitData";
  // Kept apart from memberNames, so a test can write a count that disagrees with the names that
  // follow.
  std::int32_t memberCount = 4;
  std::vector<std::string> memberNames = {"spellName", "attackerID", "hitDirX", "hitDirY"};
  // One entry per member, in the order of memberNames: a string, then three primitives. Only the
  // primitives have an entry in primitiveTypes, here one Int32 and two Singles.
  Bytes memberTypes = {1, 0, 0, 0};
  Bytes primitiveTypes = {8, 11, 11};
  std::int32_t classLibraryId = 2;
  // Raw bytes, because the slot may hold a string record, a one-byte null or something malformed.
  Bytes nameSlot = NameSlot(3, "Runebolt");
  std::int32_t attackerID = 2;
  // Both floats are stored low byte first: 0.6f is 0x3F19999A, hence 9A 99 19 3F.
  Bytes dirBytes = {0x9A, 0x99, 0x19, 0x3F, 0xCD, 0xCC, 0x4C, 0xBF};  // 0.6f, -0.8f
  Bytes end = {11};

  static Bytes NameSlot(std::int32_t id, const std::string& name) {
    Bytes out = {6};
    AppendInt32(out, id);
    AppendShortString(out, name);
    return out;
  }

  // Checks nothing, so that broken streams can be built as easily as valid ones. The order of the
  // statements is the wire format: types come before the class's library id, and the member values
  // come after it.
  Bytes Build() const {
    Bytes out = {headerType};
    AppendInt32(out, rootId);
    AppendInt32(out, headerId);
    AppendInt32(out, major);
    AppendInt32(out, minor);
    out.push_back(libraryType);
    AppendInt32(out, libraryId);
    AppendShortString(out, libraryName);
    out.push_back(classType);
    AppendInt32(out, classId);
    AppendShortString(out, className);
    AppendInt32(out, memberCount);
    for (const auto& name : memberNames) AppendShortString(out, name);
    out.insert(out.end(), memberTypes.begin(), memberTypes.end());
    out.insert(out.end(), primitiveTypes.begin(), primitiveTypes.end());
    AppendInt32(out, classLibraryId);
    out.insert(out.end(), nameSlot.begin(), nameSlot.end());
    AppendInt32(out, attackerID);
    out.insert(out.end(), dirBytes.begin(), dirBytes.end());
    out.insert(out.end(), end.begin(), end.end());
    return out;
  }
};

// A nullopt name means no name at all, which is written differently from an empty one.
SpellHitData Record(std::optional<std::string> name, std::int32_t attacker, float x, float y) {
  SpellHitData hit;
  hit.spellName = std::move(name);
  hit.attackerID = attacker;
  hit.hitDirX = x;
  hit.hitDirY = y;
  return hit;
}

TEST(HitRecord, WritesTheKnownStreamByteForByte) {
  const Bytes written = Serializer::Serialize(Record("Runebolt", 2, 0.6f, -0.8f));
  EXPECT_EQ(written, StreamParts{}.Build());

  // The name slot: BinaryObjectString, id 3, length prefix 8, then the text.
  const Bytes nameSlot = {6, 3, 0, 0, 0, 8, 'R', 'u', 'n', 'e', 'b', 'o', 'l', 't'};
  // The expected bytes are spelled out here instead of coming from StreamParts::NameSlot, so this
  // check does not depend on that helper.
  EXPECT_NE(std::search(written.begin(), written.end(), nameSlot.begin(), nameSlot.end()),
            written.end());
  EXPECT_EQ(written.back(), 11);
}

TEST(HitRecord, RoundTripsRecords) {
  // 100 characters but 200 bytes. The length prefix counts bytes, so this name needs a two-byte
  // prefix although its character count would fit in one.
  const std::string twoHundredBytes = [] {
    std::string s;
    for (int i = 0; i < 100; ++i) s += "\xC3\xA9";  // U+00E9, two bytes each
    return s;
  }();
  // Covers an empty and a missing name, a negative and the largest Int32 attacker, negative zero
  // and a very small float.
  const SpellHitData cases[] = {
      Record("Runebolt", 2, 0.6f, -0.8f),
      Record("", 0, 0.0f, 0.0f),
      Record(std::nullopt, 3, 1.0f, 0.0f),
      Record(twoHundredBytes, -7, -1.0f, 0.25f),
      Record("Ember Dart", 2147483647, -0.0f, 1e-30f),
  };
  for (const auto& hit : cases) {
    const Bytes bytes = Serializer::Serialize(hit);
    const auto back = Serializer::Deserialize(bytes);
    ASSERT_TRUE(back.has_value()) << hit.spellName.value_or("<none>");
    EXPECT_EQ(*back, hit) << hit.spellName.value_or("<none>");
  }
}

TEST(HitRecord, NameSlotForms) {
  // Empty name: a BinaryObjectString with length prefix 0.
  StreamParts empty;
  empty.nameSlot = StreamParts::NameSlot(3, "");
  EXPECT_EQ(Serializer::Serialize(Record("", 2, 0.6f, -0.8f)), empty.Build());

  // No name: a one-byte ObjectNull.
  StreamParts none;
  // The single byte replaces the whole slot; no id or length follows it.
  none.nameSlot = {10};
  EXPECT_EQ(Serializer::Serialize(Record(std::nullopt, 2, 0.6f, -0.8f)), none.Build());

  // 200 bytes of text: prefix 0xC8 0x01.
  const std::string name(200, 'a');
  const Bytes written = Serializer::Serialize(Record(name, 1, 0, 0));
  // 200 is 72 + 1 * 128: the low seven bits with the high bit set give 0xC8, and the remaining 1
  // gives 0x01.
  const Bytes prefix = {6, 3, 0, 0, 0, 0xC8, 0x01, 'a'};
  EXPECT_NE(std::search(written.begin(), written.end(), prefix.begin(), prefix.end()),
            written.end());
}

TEST(HitRecord, ReaderResolvesIdsByValueAndTakesAnyLibraryName) {
  StreamParts parts;
  // The writer uses ids 1, 2 and 3; the reader must accept others as long as the references agree
  // and the ids differ. Here 7 is the object, 40 the library and 9 the name string.
  parts.rootId = 7;
  parts.classId = 7;
  parts.libraryId = 40;
  parts.classLibraryId = 40;
  parts.libraryName = "Some.Other, Version=1.0";
  parts.nameSlot = StreamParts::NameSlot(9, "Runebolt");
  const auto hit = Serializer::Deserialize(parts.Build());
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(*hit, Record("Runebolt", 2, 0.6f, -0.8f));
}

TEST(HitRecord, RefusesEveryCutOfAValidStream) {
  const Bytes full = Serializer::Serialize(Record("Runebolt", 2, 0.6f, -0.8f));
  // Runs from the empty stream up to one byte short of the full one, so even a missing end record
  // is refused.
  for (std::size_t length = 0; length < full.size(); ++length) {
    const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_FALSE(Serializer::Deserialize(cut).has_value()) << "cut at " << length;
  }
}

TEST(HitRecord, RefusesStreamsOfAnyOtherShape) {
  struct Case {
    const char* what;
    std::function<void(StreamParts&)> change;
  };
  // Some changes touch two fields so that only the named rule is broken: with root id 0 the class
  // id is 0 as well, or the mismatch alone would explain the refusal. Among the prefixes, 0x7F
  // claims 127 bytes where far fewer remain, the six-byte one encodes 0 and is refused for its
  // length, and FF FF FF FF 0F encodes 4294967295, above the Int32 maximum of 2147483647.
  const Case cases[] = {
      {"other header record type", [](StreamParts& p) { p.headerType = 1; }},
      {"root id not the class id", [](StreamParts& p) { p.rootId = 2; }},
      {"root id 0", [](StreamParts& p) { p.rootId = p.classId = 0; }},
      {"header id not -1", [](StreamParts& p) { p.headerId = 0; }},
      {"major version 2", [](StreamParts& p) { p.major = 2; }},
      {"minor version 1", [](StreamParts& p) { p.minor = 1; }},
      {"no library record", [](StreamParts& p) { p.libraryType = 5; }},
      {"library id 0", [](StreamParts& p) { p.libraryId = p.classLibraryId = 0; }},
      {"negative library id", [](StreamParts& p) { p.libraryId = p.classLibraryId = -2; }},
      {"library id equals object id", [](StreamParts& p) { p.libraryId = p.classLibraryId = 1; }},
      {"class names another library", [](StreamParts& p) { p.classLibraryId = 5; }},
      {"class with id instead of members", [](StreamParts& p) { p.classType = 1; }},
      {"system class record", [](StreamParts& p) { p.classType = 4; }},
      {"another class", [](StreamParts& p) { p.className = "System.Diagnostics.Process"; }},
      {"class name differs in case", [](StreamParts& p) { p.className = "spellHitData"; }},
      {"three members", [](StreamParts& p) { p.memberCount = 3; }},
      {"five members", [](StreamParts& p) { p.memberCount = 5; }},
      {"members in another order",
       [](StreamParts& p) { p.memberNames = {"spellName", "attackerID", "hitDirY", "hitDirX"}; }},
      {"another member name",
       [](StreamParts& p) { p.memberNames = {"spellName", "attackerId", "hitDirX", "hitDirY"}; }},
      {"name member as object", [](StreamParts& p) { p.memberTypes = {2, 0, 0, 0}; }},
      {"attacker as string", [](StreamParts& p) { p.memberTypes = {1, 1, 0, 0}; }},
      {"attacker as Int64", [](StreamParts& p) { p.primitiveTypes = {9, 11, 11}; }},
      {"direction as Double", [](StreamParts& p) { p.primitiveTypes = {8, 6, 11}; }},
      {"name as member reference", [](StreamParts& p) { p.nameSlot = {9, 3, 0, 0, 0}; }},
      {"name string id equals the object id",
       [](StreamParts& p) { p.nameSlot = StreamParts::NameSlot(1, "Runebolt"); }},
      {"name string id equals the library id",
       [](StreamParts& p) { p.nameSlot = StreamParts::NameSlot(2, "Runebolt"); }},
      {"name string id 0", [](StreamParts& p) { p.nameSlot = StreamParts::NameSlot(0, "Runebolt"); }},
      {"name not UTF-8",
       [](StreamParts& p) { p.nameSlot = {6, 3, 0, 0, 0, 2, 0xC3, 0x28}; }},
      {"name prefix longer than the stream",
       [](StreamParts& p) { p.nameSlot = {6, 3, 0, 0, 0, 0x7F, 'a'}; }},
      {"name prefix of six bytes",
       [](StreamParts& p) { p.nameSlot = {6, 3, 0, 0, 0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}; }},
      {"name prefix above Int32 max",
       [](StreamParts& p) { p.nameSlot = {6, 3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}; }},
      {"no end record", [](StreamParts& p) { p.end = {0}; }},
      {"bytes after the end record", [](StreamParts& p) { p.end = {11, 11}; }},
      {"another record before the end", [](StreamParts& p) { p.end = {10, 11}; }},
  };
  // The unchanged stream has to be accepted first; otherwise the refusals below would prove
  // nothing about the changes.
  ASSERT_TRUE(Serializer::Deserialize(StreamParts{}.Build()).has_value());
  for (const auto& c : cases) {
    // Fresh parts for each case, so no change carries over into the next.
    StreamParts parts;
    c.change(parts);
    EXPECT_FALSE(Serializer::Deserialize(parts.Build()).has_value()) << c.what;
  }
}

}  // namespace
}  // namespace rumble
