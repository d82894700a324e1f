#pragma once
// The hit record: which spell hit, who cast it and from where. It travels as the only argument
// of the remote call "Hit", as a .NET binary-serialisation (MS-NRBF) stream holding one class
// record "SpellHitData".
//
// Stream, in order: SerializationHeaderRecord (RootId 1, HeaderId -1, version 1.0);
// BinaryLibrary (id 2, kLibraryName); ClassWithMembersAndTypes (id 1, "SpellHitData", members
// spellName:String, attackerID:Int32, hitDirX:Single, hitDirY:Single, library 2); the name as
// BinaryObjectString (id 3) or ObjectNull; the three primitive values; MessageEnd.
//
// The reader is strict: it accepts that shape and nothing else (other records, other classes,
// other members or member types, a cut or over-long stream), resolving the ids by value and
// accepting any library name. It builds nothing from a refused stream.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rumble {

struct SpellHitData {
  std::optional<std::string> spellName;  // none travels as ObjectNull
  std::int32_t attackerID = 0;           // roster index of the caster
  float hitDirX = 0.0f;                  // unit vector victim -> projectile; 0 for self-cast
  float hitDirY = 0.0f;
};

bool operator==(const SpellHitData& a, const SpellHitData& b);

class Serializer {
 public:
  // The library name written into every stream.
  static constexpr std::string_view kLibraryName = "RuneRumble.Spells";

  // The stream for `obj`. A spellName must be valid UTF-8 (a programmer's mistake otherwise).
  static std::vector<std::uint8_t> Serialize(const SpellHitData& obj);

  // The record read back from `byteArray`, or none when the bytes are not exactly such a stream.
  static std::optional<SpellHitData> Deserialize(std::span<const std::uint8_t> byteArray);
};

}  // namespace rumble
