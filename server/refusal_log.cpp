/*
 * Counts each refusal but writes a warning at most once per interval, carrying the number since
 * the last.
 */
#include "server/refusal_log.h"

#include <spdlog/spdlog.h>

namespace rumble::server {

void RefusalLog::Count(double now) {
  ++total_;
  ++sinceLine_;
  if (now - lastLine_ < interval_) return;
  spdlog::warn("room server: {} {} ({} in all)", sinceLine_, what_, total_);
  lastLine_ = now;
  sinceLine_ = 0;
}

}  // namespace rumble::server
