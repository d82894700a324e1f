// A cap on what one address may do in a minute (rooms registered, ads served): every
// caller shares the one credential the game carries, so the address is what tells them
// apart. The counts start afresh each minute, so the table holds only this minute's callers.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace rumble::backend {

class PerMinuteCap {
 public:
  explicit PerMinuteCap(int perMinute) : perMinute_(perMinute) {}

  // Counts one more for `address` in the minute of `nowSeconds`; false once past the cap.
  bool Take(const std::string& address, int64_t nowSeconds) {
    const int64_t minute = nowSeconds / 60;
    std::lock_guard lock(mutex_);
    if (minute != minute_) {
      minute_ = minute;
      counts_.clear();
    }
    return ++counts_[address] <= perMinute_;
  }

 private:
  const int perMinute_;
  std::mutex mutex_;
  int64_t minute_ = 0;
  std::unordered_map<std::string, int> counts_;
};

}  // namespace rumble::backend
