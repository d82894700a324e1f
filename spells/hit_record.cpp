/*
 * Turns a SpellHitData into an MS-NRBF byte stream and back. Writer appends little-endian fields
 * to a growing vector, while Reader walks a borrowed span with a cursor and a failure flag that
 * stays down once it drops. Serialize and Deserialize step through the same records in the same
 * order and share the constants below, so a change to the layout on one side has to be matched on
 * the other. The ids are fixed when writing but only compared with each other when reading.
 */
#include "spells/hit_record.h"

#include <array>
#include <cassert>
#include <cstring>
#include <limits>

#include "base/float_bits.h"
#include "base/text.h"

namespace rumble {
namespace {

// MS-NRBF record types, member types and primitive types used by the hit record.
enum RecordType : std::uint8_t {
  kSerializedStreamHeader = 0,
  kClassWithMembersAndTypes = 5,
  kBinaryObjectString = 6,
  kObjectNull = 10,
  kMessageEnd = 11,
  kBinaryLibrary = 12,
};
enum BinaryType : std::uint8_t { kPrimitive = 0, kString = 1 };
enum PrimitiveType : std::uint8_t { kInt32 = 8, kSingle = 11 };

constexpr std::int32_t kRootId = 1;
constexpr std::int32_t kLibraryId = 2;
constexpr std::int32_t kNameId = 3;
constexpr std::string_view kClassName = "SpellHitData";
constexpr std::array<std::string_view, 4> kMemberNames = {"spellName", "attackerID", "hitDirX",
                                                          "hitDirY"};
// Runs parallel to kMemberNames. kPrimitiveTypes then holds one entry for each kPrimitive here, in
// order; the string member has none, since its type needs no further detail.
constexpr std::array<std::uint8_t, 4> kMemberTypes = {kString, kPrimitive, kPrimitive, kPrimitive};
constexpr std::array<std::uint8_t, 3> kPrimitiveTypes = {kInt32, kSingle, kSingle};

// A length prefix has at most five 7-bit groups and never exceeds Int32 max.
constexpr int kMaxLengthPrefixBytes = 5;

class Writer {
 public:
  void Byte(std::uint8_t value) { bytes_.push_back(value); }
  void Int32(std::int32_t value) { U32(static_cast<std::uint32_t>(value)); }
  void Single(float value) { U32(FloatBits(value)); }
  // Writes the byte count in 7-bit groups, lowest first, then the bytes with no terminator. A text
  // of 300 bytes starts with 0xAC 0x02: 300 & 0x7F is 0x2C, the high bit marks that more follows,
  // and 300 >> 7 is 2.
  void String(std::string_view text) {
    assert(text.size() <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()));
    auto length = static_cast<std::uint32_t>(text.size());
    // The test comes last so that an empty text still writes its one length byte, 0.
    do {
      std::uint8_t group = length & 0x7F;
      length >>= 7;
      if (length != 0) group |= 0x80;
      Byte(group);
    } while (length != 0);
    bytes_.insert(bytes_.end(), text.begin(), text.end());
  }
  // Moves the buffer out, so this is the last call made on a Writer.
  std::vector<std::uint8_t> Take() { return std::move(bytes_); }

 private:
  // Shifting instead of copying memory keeps the low byte first whatever the host's byte order: 1
  // becomes 01 00 00 00.
  void U32(std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) Byte(static_cast<std::uint8_t>(value >> shift));
  }
  std::vector<std::uint8_t> bytes_;
};

// Reads little-endian fields; once a read fails (past the end, bad prefix, bad text) every later
// read fails too, so the decoder checks once where it matters.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // A failed read gives 0, which is also the value of kSerializedStreamHeader and kPrimitive. A
  // caller comparing with either must ask Ok() as well.
  std::uint8_t Byte() {
    if (!Need(1)) return 0;
    return bytes_[pos_++];
  }
  std::int32_t Int32() { return static_cast<std::int32_t>(U32()); }
  float Single() { return FloatFromBits(U32()); }

  // A LengthPrefixedString; empty on failure.
  std::string String() {
    std::uint32_t length = 0;
    for (int i = 0;; ++i) {
      if (i == kMaxLengthPrefixBytes) return Fail();
      const std::uint8_t group = Byte();
      // The 0 of a failed Byte() would otherwise pass for a final group and end the loop as if the
      // length were complete.
      if (!ok_) return {};
      length |= static_cast<std::uint32_t>(group & 0x7F) << (7 * i);
      if ((group & 0x80) == 0) {
        // The fifth group may only carry the top bits of a non-negative Int32.
        if (i == kMaxLengthPrefixBytes - 1 && group > 0x07) return Fail();
        break;
      }
    }
    // Checked before the string is built, so a prefix claiming 2 GB in a short stream fails
    // without allocating that much.
    if (!Need(length)) return {};
    std::string text(reinterpret_cast<const char*>(bytes_.data() + pos_), length);
    pos_ += length;
    if (!text::IsValidUtf8(text)) return Fail();
    return text;
  }

  bool Ok() const { return ok_; }
  bool AtEnd() const { return pos_ == bytes_.size(); }

 private:
  std::uint32_t U32() {
    if (!Need(4)) return 0;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(bytes_[pos_ + i]) << (8 * i);
    pos_ += 4;
    return value;
  }
  // The subtraction cannot wrap, because pos_ moves only after a successful Need and so stays
  // within the size. Adding count to pos_ instead could overflow.
  bool Need(std::size_t count) {
    if (ok_ && bytes_.size() - pos_ < count) ok_ = false;
    return ok_;
  }
  std::string Fail() {
    ok_ = false;
    return {};
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace

// An absent spellName differs from an empty one, and 0.0f differs from -0.0f because their bits
// do.
bool operator==(const SpellHitData& a, const SpellHitData& b) {
  // Bitwise float comparison, so a record equals its own round trip even with NaN inside.
  return a.spellName == b.spellName && a.attackerID == b.attackerID &&
         FloatBits(a.hitDirX) == FloatBits(b.hitDirX) &&
         FloatBits(a.hitDirY) == FloatBits(b.hitDirY);
}

std::vector<std::uint8_t> Serializer::Serialize(const SpellHitData& obj) {
  assert((!obj.spellName || text::IsValidUtf8(*obj.spellName)) && "spellName must be UTF-8");
  Writer w;
  w.Byte(kSerializedStreamHeader);
  w.Int32(kRootId);
  w.Int32(-1);  // HeaderId
  w.Int32(1);   // MajorVersion
  w.Int32(0);   // MinorVersion

  w.Byte(kBinaryLibrary);
  w.Int32(kLibraryId);
  w.String(kLibraryName);

  w.Byte(kClassWithMembersAndTypes);
  w.Int32(kRootId);
  w.String(kClassName);
  w.Int32(static_cast<std::int32_t>(kMemberNames.size()));
  for (const auto name : kMemberNames) w.String(name);
  for (const auto type : kMemberTypes) w.Byte(type);
  for (const auto type : kPrimitiveTypes) w.Byte(type);
  w.Int32(kLibraryId);

  // Values follow in the order of kMemberNames. The name is a record of its own with a leading
  // type byte; the numbers after it are bare, as their types were declared above.
  if (obj.spellName) {
    w.Byte(kBinaryObjectString);
    w.Int32(kNameId);
    w.String(*obj.spellName);
  } else {
    w.Byte(kObjectNull);
  }
  w.Int32(obj.attackerID);
  w.Single(obj.hitDirX);
  w.Single(obj.hitDirY);
  w.Byte(kMessageEnd);
  return w.Take();
}

std::optional<SpellHitData> Serializer::Deserialize(std::span<const std::uint8_t> byteArray) {
  Reader r(byteArray);

  // Empty input gets past this line, as the failed read returns 0; the Ok() below refuses it.
  if (r.Byte() != kSerializedStreamHeader) return std::nullopt;
  const std::int32_t rootId = r.Int32();
  const std::int32_t headerId = r.Int32();
  const std::int32_t major = r.Int32();
  const std::int32_t minor = r.Int32();
  if (!r.Ok() || rootId <= 0 || headerId != -1 || major != 1 || minor != 0) return std::nullopt;

  if (r.Byte() != kBinaryLibrary) return std::nullopt;
  const std::int32_t libraryId = r.Int32();
  r.String();  // any library name will do
  if (!r.Ok() || libraryId <= 0 || libraryId == rootId) return std::nullopt;

  if (r.Byte() != kClassWithMembersAndTypes) return std::nullopt;
  // No Ok() is needed on these two lines: a failed read gives 0 or an empty string, and neither
  // equals a positive id, the class name or the member count.
  if (r.Int32() != rootId || r.String() != kClassName) return std::nullopt;
  if (r.Int32() != static_cast<std::int32_t>(kMemberNames.size())) return std::nullopt;
  for (const auto name : kMemberNames) {
    if (r.String() != name || !r.Ok()) return std::nullopt;
  }
  for (const auto type : kMemberTypes) {
    // Here Ok() matters, since a stream cut at this point reads as 0 and would match kPrimitive.
    if (r.Byte() != type || !r.Ok()) return std::nullopt;
  }
  for (const auto type : kPrimitiveTypes) {
    if (r.Byte() != type || !r.Ok()) return std::nullopt;
  }
  if (r.Int32() != libraryId || !r.Ok()) return std::nullopt;

  SpellHitData hit;
  const std::uint8_t nameRecord = r.Byte();
  if (nameRecord == kBinaryObjectString) {
    const std::int32_t nameId = r.Int32();
    // Library, root and name must have three different positive ids, though not the ones Serialize
    // uses.
    if (!r.Ok() || nameId <= 0 || nameId == rootId || nameId == libraryId) return std::nullopt;
    std::string name = r.String();
    if (!r.Ok()) return std::nullopt;
    hit.spellName = std::move(name);
  } else if (nameRecord != kObjectNull || !r.Ok()) {
    return std::nullopt;
  }
  hit.attackerID = r.Int32();
  hit.hitDirX = r.Single();
  hit.hitDirY = r.Single();
  // One check covers the three values above, because a failure in any of them persists. AtEnd()
  // refuses bytes after MessageEnd.
  if (r.Byte() != kMessageEnd || !r.Ok() || !r.AtEnd()) return std::nullopt;
  return hit;
}

}  // namespace rumble
