#pragma once
// A float's bits as an unsigned integer and back, as std::bit_cast does; the browser's
// libc++ has no std::bit_cast, and the compiler's builtin is what it would call.
#include <cstdint>

namespace rumble {

static_assert(sizeof(float) == sizeof(std::uint32_t));

constexpr std::uint32_t FloatBits(float value) { return __builtin_bit_cast(std::uint32_t, value); }
constexpr float FloatFromBits(std::uint32_t bits) { return __builtin_bit_cast(float, bits); }

}  // namespace rumble
