/*
 * Folds refusal counts into spaced-out warnings.
 */
#include "server/refusal_log.h"

#include <spdlog/spdlog.h>

namespace rumble::server {

void RefusalLog::Count(double now, uint64_t n) {
  if (n == 0) return;
  total_ += n;
  sinceLine_ += n;
  // Held counts wait for a later nonzero call; no timer flushes them.
  if (now - lastLine_ < interval_) return;
  spdlog::warn("room server: {} {} ({} in all)", sinceLine_, what_, total_);
  lastLine_ = now;
  sinceLine_ = 0;
}

}  // namespace rumble::server
