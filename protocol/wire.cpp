/*
 * Implements the multi-byte writes and the checked reads of the wire format. Each read goes
 * through Take, which tests the remaining length before pos_ moves; after one failure later reads
 * yield zero or empty values.
 */
#include "protocol/wire.h"

#include <cmath>
#include <cstring>

namespace rumble::protocol {

void Writer::F32(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  U32(bits);
}

void Writer::Str(const std::string& s) {
  // The prefix keeps only the low 16 bits of the size, so a text above 65535 bytes would not match
  // its prefix.
  U16(static_cast<uint16_t>(s.size()));
  out_.insert(out_.end(), s.begin(), s.end());
}

void Writer::Bytes(std::span<const uint8_t> b) {
  U16(static_cast<uint16_t>(b.size()));
  Raw(b);
}

bool Reader::Take(size_t n) {
  // pos_ never passes the end, so the subtraction cannot wrap, whereas pos_ + n could for a huge
  // n.
  if (failed_ || in_.size() - pos_ < n) {
    failed_ = true;
    return false;
  }
  return true;
}

uint8_t Reader::U8() {
  if (!Take(1)) return 0;
  return in_[pos_++];
}

bool Reader::Bool() {
  uint8_t v = U8();
  Require(v <= 1);
  return v == 1;
}

uint16_t Reader::U16() {
  if (!Take(2)) return 0;
  uint16_t v = static_cast<uint16_t>(in_[pos_] | (in_[pos_ + 1] << 8));
  pos_ += 2;
  return v;
}

uint32_t Reader::U32() {
  if (!Take(4)) return 0;
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(in_[pos_ + i]) << (8 * i);
  pos_ += 4;
  return v;
}

float Reader::F32() {
  uint32_t bits = U32();
  float v;
  std::memcpy(&v, &bits, sizeof v);
  Require(std::isfinite(v));
  return failed_ ? 0.0f : v;
}

std::string Reader::Str(size_t maxLen) {
  uint16_t n = U16();
  // An over-long length sets the failure first, so Take refuses and nothing is allocated for it.
  Require(n <= maxLen);
  if (!Take(n)) return {};
  std::string s(reinterpret_cast<const char*>(in_.data() + pos_), n);
  pos_ += n;
  return s;
}

std::vector<uint8_t> Reader::Bytes(size_t maxLen) {
  uint16_t n = U16();
  Require(n <= maxLen);
  if (!Take(n)) return {};
  std::vector<uint8_t> b(in_.begin() + static_cast<std::ptrdiff_t>(pos_),
                         in_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
  pos_ += n;
  return b;
}

std::span<const uint8_t> Reader::Raw(size_t n) {
  if (!Take(n)) return {};
  auto s = in_.subspan(pos_, n);
  pos_ += n;
  return s;
}

}  // namespace rumble::protocol
