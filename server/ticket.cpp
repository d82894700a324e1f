/*
 * Turns a Ticket into sealed bytes and back, and supplies the key, seat ids and clock reading that
 * go with it. SealTicket writes the fields in a fixed order and appends an HMAC-SHA256 of them;
 * OpenTicket checks that MAC and then reads the fields in the same order, so a change to one side
 * needs the same change on the other. The key is either random or a hash of a shared file, and
 * both ends must hold the same one.
 */
#include "server/ticket.h"

#include <sodium.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "protocol/messages.h"
#include "protocol/wire.h"

namespace rumble::server {
namespace {

constexpr uint8_t kTicketFormat = 1;
constexpr size_t kMacBytes = crypto_auth_hmacsha256_BYTES;
constexpr size_t kMaxShardText = protocol::kMaxHostName + 6;  // host, ':' and a port
constexpr size_t kMinKeyFileBytes = 16;

// sodium_init runs once, in the static's initialiser on the first call; it returns 0 or 1 when the
// library is usable and -1 when it is not.
bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

ClusterKey ClusterKey::Random() {
  SodiumReady();
  ClusterKey key;
  randombytes_buf(key.bytes_.data(), key.bytes_.size());
  return key;
}

std::optional<ClusterKey> ClusterKey::FromFile(const std::string& path) {
  SodiumReady();
  // A folder opens as a stream and throws on the first read: ask first.
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    spdlog::error("room server: the cluster key file '{}' is a folder", path);
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    spdlog::error("room server: cannot read the cluster key file '{}'", path);
    return std::nullopt;
  }
  std::vector<uint8_t> contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (contents.size() < kMinKeyFileBytes) {
    spdlog::error("room server: the cluster key file '{}' holds fewer than {} bytes", path, kMinKeyFileBytes);
    return std::nullopt;
  }
  ClusterKey key;
  // The hash condenses a file of any length to the 32 key bytes. Each byte of the file counts, so
  // an extra newline at the end of one server's copy gives that server a different key.
  crypto_generichash(key.bytes_.data(), key.bytes_.size(), contents.data(), contents.size(), nullptr, 0);
  // A plain fill of a buffer about to be freed may be optimised away; sodium_memzero is not.
  sodium_memzero(contents.data(), contents.size());
  return key;
}

std::string NewSeatId() {
  SodiumReady();
  uint8_t raw[kSeatIdBytes];
  randombytes_buf(raw, sizeof raw);
  char hex[kSeatIdBytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
  return hex;
}

uint64_t WallClockMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

std::vector<uint8_t> SealTicket(const Ticket& t, const ClusterKey& key) {
  SodiumReady();
  std::vector<uint8_t> out;
  protocol::Writer w(out);
  w.U8(kTicketFormat);
  w.U8(static_cast<uint8_t>(t.kind));
  w.Str(t.appVersion);
  w.Str(t.room);
  w.U8(t.maxPlayers);
  w.Bool(t.isVisible);
  w.Bool(t.isOpen);
  w.U32(t.clientAddress);
  w.Str(t.shard);
  // The expiry travels as two 32-bit halves, the low one first: 0x100000005 goes as 5 and then 1.
  w.U32(static_cast<uint32_t>(t.expiresAtMs));
  w.U32(static_cast<uint32_t>(t.expiresAtMs >> 32));
  w.Str(t.seat);
  uint8_t mac[kMacBytes];
  crypto_auth_hmacsha256(mac, out.data(), out.size(), key.Bytes().data());
  w.Raw(mac);
  return out;
}

std::optional<Ticket> OpenTicket(std::span<const uint8_t> bytes, const ClusterKey& key) {
  SodiumReady();
  // The MAC takes 32 bytes, so a shorter input would make the subtraction below wrap around, and
  // exactly 32 would leave no body.
  if (bytes.size() <= kMacBytes || bytes.size() > protocol::kMaxTicketBytes) return std::nullopt;
  const auto body = bytes.first(bytes.size() - kMacBytes);
  // The MAC first: nothing of a ticket we did not seal is read.
  if (crypto_auth_hmacsha256_verify(bytes.data() + body.size(), body.data(), body.size(), key.Bytes().data()) != 0)
    return std::nullopt;
  protocol::Reader r(body);
  Ticket t;
  r.Require(r.U8() == kTicketFormat);
  const uint8_t kind = r.U8();
  // Tested before the cast, so a 2 is refused as a kind. A kind added after Join needs this bound
  // raised.
  r.Require(kind <= static_cast<uint8_t>(Ticket::Kind::Join));
  t.kind = static_cast<Ticket::Kind>(kind);
  t.appVersion = r.Str(protocol::kMaxAppVersion);  // 1..kMaxAppVersion
  r.Require(!t.appVersion.empty());
  t.room = r.Str(protocol::kMaxRoomName);  // 1..kMaxRoomName
  r.Require(!t.room.empty());
  t.maxPlayers = r.U8();  // 1..kMaxPlayersPerRoom
  r.Require(t.maxPlayers >= 1 && t.maxPlayers <= protocol::kMaxPlayersPerRoom);
  t.isVisible = r.Bool();
  t.isOpen = r.Bool();
  t.clientAddress = r.U32();
  t.shard = r.Str(kMaxShardText);
  const uint64_t low = r.U32();
  const uint64_t high = r.U32();
  t.expiresAtMs = low | (high << 32);
  t.seat = r.Str(kSeatIdBytes * 2);  // exactly kSeatIdBytes as hex
  r.Require(t.seat.size() == kSeatIdBytes * 2);
  if (!r.AtEnd()) return std::nullopt;
  return t;
}

}  // namespace rumble::server
