#pragma once
// How long a shard waits between two rounds. A round's own costs (the wait on the socket,
// the reads and the sends, ENet's walks over its peers) are about the same for one datagram
// as for a hundred, so a busy shard that lets datagrams gather pays them once for many. A
// quiet shard would gain nothing by waiting: too few datagrams arrive in a pause to share a
// round, and the pause would only add latency. So the pause follows the shard's own arrival
// rate, as a network card's interrupt moderation does: none while datagrams are sparse,
// growing to its cap as they come denser.

#include <cstdint>
#include <optional>

namespace rumble::server {

struct RoundPacing {
  // Datagrams a second below which rounds do not pause, and at which they pause the whole cap;
  // the pause grows in a straight line between the two. A thousand players (a shard at its
  // fill, see ShardGroupOptions::shardFill) send about 28,000 a second: their shard pauses
  // about 0.1 ms, which keeps a relay's latency and still serves a few datagrams a round.
  // Twice as many pause the whole cap. The pause counts from the start of the last round,
  // so a long round leaves less of it.
  double quietPerSecond = 26000;
  double busyPerSecond = 56000;
  uint32_t maxPauseMicros = 1200;
  // A fixed pause whatever the load (the server's --min-round-us), for measuring.
  std::optional<uint32_t> fixedPauseMicros;
  // The arrival rate is smoothed over about this long, so one burst does not set the pause.
  double smoothingSeconds = 0.05;
};

class RoundPacer {
 public:
  explicit RoundPacer(const RoundPacing& pacing = {}) : pacing_(pacing) {}

  // A round ended at `now` (seconds, steady clock) after reading `datagrams` since the last.
  void RoundEnded(double now, uint64_t datagrams);

  // The pause before the next round, in seconds.
  double PauseSeconds() const;
  // The smoothed arrival rate, datagrams a second.
  double ArrivalsPerSecond() const { return rate_; }

 private:
  RoundPacing pacing_;
  double rate_ = 0;
  double lastEnd_ = -1;
  uint64_t pending_ = 0;  // datagrams of rounds not yet in the rate
};

}  // namespace rumble::server
