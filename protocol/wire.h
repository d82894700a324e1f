#pragma once
// Little-endian byte writer and a bounds-checked reader whose failure sticks:
// a decoder reads every field, then checks ok() once at the end.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace rumble::protocol {

class Writer {
 public:
  explicit Writer(std::vector<uint8_t>& out) : out_(out) {}

  void U8(uint8_t v) { out_.push_back(v); }
  void Bool(bool v) { out_.push_back(v ? 1 : 0); }
  // Inline: the server writes a few of these for every message it relays.
  void U16(uint16_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    out_.insert(out_.end(), b, b + 2);
  }
  void U32(uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                          static_cast<uint8_t>(v >> 24)};
    out_.insert(out_.end(), b, b + 4);
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void F32(float v);
  // Length-prefixed (u16) text or bytes; the caller keeps them under the message's cap.
  void Str(const std::string& s);
  void Bytes(std::span<const uint8_t> b);
  void Raw(std::span<const uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }

  size_t Size() const { return out_.size(); }
  std::vector<uint8_t>& Buffer() { return out_; }

 private:
  std::vector<uint8_t>& out_;
};

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> in) : in_(in) {}

  uint8_t U8();
  bool Bool();  // only 0 or 1 is a valid bool
  uint16_t U16();
  uint32_t U32();
  int32_t I32() { return static_cast<int32_t>(U32()); }
  float F32();  // NaN and infinities are refused
  // Length-prefixed text or bytes longer than maxLen fail the reader (nothing is read).
  std::string Str(size_t maxLen);
  std::vector<uint8_t> Bytes(size_t maxLen);
  std::span<const uint8_t> Raw(size_t n);

  // Marks the read as failed when cond is false: for range checks next to the fields.
  void Require(bool cond) {
    if (!cond) failed_ = true;
  }
  void Fail() { failed_ = true; }
  bool Ok() const { return !failed_; }
  size_t Remaining() const { return failed_ ? 0 : in_.size() - pos_; }
  bool AtEnd() const { return !failed_ && pos_ == in_.size(); }

 private:
  bool Take(size_t n);
  std::span<const uint8_t> in_;
  size_t pos_ = 0;
  bool failed_ = false;
};

}  // namespace rumble::protocol
