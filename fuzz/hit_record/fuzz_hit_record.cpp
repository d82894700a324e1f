#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "spells/hit_record.h"

// Whatever the reader accepts must survive a write and a second read unchanged.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto hit = rumble::Serializer::Deserialize(std::span<const std::uint8_t>(data, size));
  if (hit) {
    const auto again = rumble::Serializer::Deserialize(rumble::Serializer::Serialize(*hit));
    if (!again || !(*again == *hit)) std::abort();
  }
  return 0;
}
