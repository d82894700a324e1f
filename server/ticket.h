#pragma once
// Seat tickets: what a front door hands a client it redirects, and what the shard checks
// before it lets the client in. A ticket names the room, the request (create or join), the
// client's address, the shard and an expiry, and is sealed with a keyed MAC under a key
// every server of the service shares. The client never reads one.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rumble::server {

// The key that seals tickets: from a file every server of a cluster shares, or made at
// start when one process is the whole service.
class ClusterKey {
 public:
  // A fresh random key.
  static ClusterKey Random();
  // Derived from the whole contents of a file of at least 16 bytes; nullopt (and a log
  // line) when the file cannot be read or is too short to be a secret.
  static std::optional<ClusterKey> FromFile(const std::string& path);

  const std::array<uint8_t, 32>& Bytes() const { return bytes_; }

 private:
  std::array<uint8_t, 32> bytes_{};
};

struct Ticket {
  enum class Kind : uint8_t { Create = 0, Join = 1 };
  Kind kind = Kind::Join;
  std::string appVersion;
  std::string room;
  // The room's options, used when the ticket creates it.
  uint8_t maxPlayers = 4;
  bool isVisible = true;
  bool isOpen = true;
  uint32_t clientAddress = 0;  // IPv4, as the front door saw the client
  std::string shard;           // "host:port" of the shard that honours it
  uint64_t expiresAtMs = 0;    // wall clock, milliseconds since the epoch
  std::string seat;            // the reservation it stands for, unique per ticket

  bool operator==(const Ticket&) const = default;
};

inline constexpr size_t kSeatIdBytes = 16;

// A new seat id: kSeatIdBytes random bytes as hex.
std::string NewSeatId();
// The ticket's bytes with the MAC appended.
std::vector<uint8_t> SealTicket(const Ticket& ticket, const ClusterKey& key);
// The ticket, when the MAC holds under key and every field is in range; expiry, address
// and reuse are the caller's to check.
std::optional<Ticket> OpenTicket(std::span<const uint8_t> bytes, const ClusterKey& key);

// Milliseconds since the epoch on the wall clock, which the servers of a cluster share.
uint64_t WallClockMs();

}  // namespace rumble::server
