#include "server/round_pacer.h"

#include <algorithm>
#include <cmath>

namespace rumble::server {

void RoundPacer::RoundEnded(double now, uint64_t datagrams) {
  if (lastEnd_ < 0) {
    lastEnd_ = now;
    return;
  }
  pending_ += datagrams;
  const double elapsed = now - lastEnd_;
  if (elapsed <= 0) return;  // rounds inside one tick of the clock count with the next
  lastEnd_ = now;
  // An average over time, not over rounds: a long wait of an idle shard weighs as much as
  // the many short rounds of a busy stretch would.
  const double weight = 1 - std::exp(-elapsed / pacing_.smoothingSeconds);
  rate_ += weight * (static_cast<double>(pending_) / elapsed - rate_);
  pending_ = 0;
}

double RoundPacer::PauseSeconds() const {
  if (pacing_.fixedPauseMicros) return *pacing_.fixedPauseMicros * 1e-6;
  const double span = pacing_.busyPerSecond - pacing_.quietPerSecond;
  const double fill = span > 0 ? (rate_ - pacing_.quietPerSecond) / span : (rate_ >= pacing_.busyPerSecond ? 1 : 0);
  return std::clamp(fill, 0.0, 1.0) * pacing_.maxPauseMicros * 1e-6;
}

}  // namespace rumble::server
