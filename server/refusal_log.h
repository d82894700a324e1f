#pragma once
// Counts what a server refuses and logs it at a bounded rate: an attack that causes a
// million refusals a second must not also fill the disk with a million log lines.

#include <cstdint>

namespace rumble::server {

class RefusalLog {
 public:
  // what: a short plural noun phrase, e.g. "pending connections evicted".
  explicit RefusalLog(const char* what, double intervalSeconds = 5.0) : what_(what), interval_(intervalSeconds) {}

  // n refusals (one by default) at now (seconds on a steady clock). Logs the first one at once, and after
  // that at most one line per interval with the count since the previous line.
  void Count(double now, uint64_t n = 1);
  uint64_t Total() const { return total_; }

 private:
  const char* what_;
  double interval_;
  double lastLine_ = -1e300;
  uint64_t total_ = 0;
  uint64_t sinceLine_ = 0;
};

}  // namespace rumble::server
