/*
 * Turns raw stamped deliveries and /proc readings into the figures of one load run. While traffic
 * runs, each client thread adds to its own tally without locking. Once the threads are joined, the
 * tallies are merged, overall and by shard address, and sorted for percentiles. Process samples
 * taken before and after the measured interval give the CPU figures as differences. The finished
 * summary is then written out either as JSON or as text, with the same rounding in both.
 */
#include "bench/loadgen/measurement.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/text.h"

namespace rumble::loadgen {
namespace {

// `value` as printf writes it with `digits` decimals, read back: the JSON holds what the text shows.
double Rounded(double value, int digits) {
  // Going through the decimal text gives exactly the digits that ToText prints: 1234.56 with one
  // digit comes back as 1234.6.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", digits, value);
  return std::strtod(buffer, nullptr);
}

struct Percentiles {
  uint32_t p50 = 0, p99 = 0, max = 0;
};

// Sorts `lat` in place.
Percentiles Of(std::vector<uint32_t>& lat) {
  // No deliveries give zeros; without this return, size() - 1 would wrap around and back() would
  // have no element.
  if (lat.empty()) return {};
  std::sort(lat.begin(), lat.end());
  // Takes the sample at index p * size, rounded down. With 10 samples p50 is index 5, the sixth
  // smallest, and p99 is index 9, the largest.
  auto pct = [&](double p) { return lat[std::min(lat.size() - 1, static_cast<size_t>(p * static_cast<double>(lat.size())))]; };
  return {pct(0.5), pct(0.99), lat.back()};
}

}  // namespace

// The clock's starting point is arbitrary, so only differences between two readings on the same
// machine mean anything; changes to the wall clock do not disturb them.
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void Tally::Received(const Window& window, int64_t sentNs, int64_t atNs, ShardTally* shard) {
  // The send time decides, not the arrival, as in Sent: a message sent just before the window
  // closes still counts when it lands later, so delivered and expected cover the same messages.
  if (!window.Inside(sentNs)) return;
  ++delivered;
  // Negative differences become 0, and part microseconds are dropped: 1,999 ns counts as 1 us.
  const auto us = static_cast<uint32_t>(std::max<int64_t>(0, atNs - sentNs) / 1000);
  latencyUs.push_back(us);
  if (shard) shard->latencyUs.push_back(us);
}

ProcSample ReadProc(int pid) {
  ProcSample s;
  if (pid <= 0) return s;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (std::getline(stat, line)) {
    // Fields after the command name, which is in parentheses and may hold blanks.
    auto close = line.rfind(')');
    // Searching for the last parenthesis copes with a command name that contains one itself.
    // Skipping it and the blank after it puts the stream at field 3, the process state, which is
    // why the loop starts at 3.
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 14) utime = text::ParseInteger<unsigned long>(field).value_or(0);
      if (i == 15) stime = text::ParseInteger<unsigned long>(field).value_or(0);
    }
    // Both fields are in clock ticks: 250 user and 50 system ticks at 100 ticks a second make 3.0
    // seconds.
    s.cpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  // A status file without a VmRSS line, as for a kernel thread, leaves the memory at 0.
  while (std::getline(status, line)) {
    // "VmRSS:   1234 kB"
    if (line.rfind("VmRSS:", 0) != 0) continue;
    std::istringstream rest(line.substr(6));
    std::string number;
    rest >> number;
    s.rssKiB = text::ParseInteger<long>(number).value_or(0);
  }
  return s;
}

// An empty list gives zeros, and a pid listed twice is counted twice.
ProcSample ReadProcs(const std::vector<int>& pids) {
  ProcSample sum;
  for (int pid : pids) {
    const ProcSample one = ReadProc(pid);
    sum.cpuSeconds += one.cpuSeconds;
    sum.rssKiB += one.rssKiB;
  }
  return sum;
}

// Reads the tallies without a lock, so the threads that fill them must have finished. The interval
// must be above zero because rates are divided by it. Whether a server was measured is left for
// the caller to set.
Summary Summarize(std::vector<Tally>& tallies, const RunSamples& samples, int rooms, int clients, double seconds,
                  int threads) {
  Summary s;
  s.rooms = rooms;
  s.clients = clients;
  s.seconds = seconds;
  s.threads = threads;
  std::vector<uint32_t> lat;
  for (Tally& t : tallies) {
    s.expected += t.expected;
    s.delivered += t.delivered;
    lat.insert(lat.end(), t.latencyUs.begin(), t.latencyUs.end());
    s.redirects += t.redirects;
  }
  // Clients of several threads can land on the same shard, so their samples are pooled before any
  // percentile is taken; percentiles of separate threads could not be combined afterwards. The map
  // also puts the shards in address order in the output.
  std::map<std::string, ShardTally> shards;
  for (Tally& t : tallies)
    for (auto& [address, one] : t.shards) {
      ShardTally& all = shards[address];
      all.clients += one.clients;
      all.latencyUs.insert(all.latencyUs.end(), one.latencyUs.begin(), one.latencyUs.end());
      all.packets += one.packets;
      all.messages += one.messages;
    }
  s.shards = static_cast<int>(shards.size());
  for (auto& [address, one] : shards) {
    const Percentiles p = Of(one.latencyUs);
    s.perShard.push_back({address, one.clients, p.p50, p.p99, p.max,
                          one.packets ? static_cast<double>(one.messages) / static_cast<double>(one.packets) : 0.0});
  }
  const Percentiles p = Of(lat);
  s.p50Us = p.p50;
  s.p99Us = p.p99;
  s.maxUs = p.max;
  s.msgsPerSecond = static_cast<double>(s.delivered) / seconds;
  const double cpu = samples.serverAfter.cpuSeconds - samples.serverBefore.cpuSeconds;
  // For example, 3 CPU seconds over 2,000,000 deliveries are 1.5 per million.
  s.serverCpuPerMillion = s.delivered ? cpu / (static_cast<double>(s.delivered) / 1e6) : 0.0;
  s.serverRssKiB = samples.serverAfter.rssKiB;
  // CPU seconds per second of the interval: 15 over 10 seconds is 1.5 cores.
  s.loadgenCores = (samples.selfAfter.cpuSeconds - samples.selfBefore.cpuSeconds) / seconds;
  return s;
}

nlohmann::ordered_json ToJson(const Summary& s) {
  nlohmann::ordered_json out;
  out["rooms"] = s.rooms;
  out["delivered"] = s.delivered;
  out["expected"] = s.expected;
  out["msgs_per_s"] = Rounded(s.msgsPerSecond, 1);
  out["p50_us"] = s.p50Us;
  out["p99_us"] = s.p99Us;
  out["max_us"] = s.maxUs;
  out["server_cpu_s_per_million"] = Rounded(s.serverCpuPerMillion, 2);
  out["server_rss_kib"] = s.serverRssKiB;
  out["redirects"] = s.redirects;
  out["shards"] = s.shards;
  out["loadgen_threads"] = s.threads;
  out["loadgen_cores"] = Rounded(s.loadgenCores, 2);
  // Keep this key last: ordered_json stores its members in a vector, so adding another to out
  // could move them and leave this reference dangling.
  auto& perShard = out["per_shard"] = nlohmann::ordered_json::array();
  for (const ShardSummary& shard : s.perShard)
    perShard.push_back({{"shard", shard.address}, {"clients", shard.clients}, {"p50_us", shard.p50Us},
                        {"p99_us", shard.p99Us}, {"max_us", shard.maxUs},
                        {"messages_per_packet", Rounded(shard.messagesPerPacket, 2)}});
  return out;
}

std::string ToText(const Summary& s) {
  std::string out;
  // One buffer serves every line, so each must be appended to out before the next is formatted;
  // snprintf cuts a line at 255 characters.
  char line[256];
  std::snprintf(line, sizeof line, "rooms %d, clients %d, measured %.1f s\n", s.rooms, s.clients, s.seconds);
  out += line;
  std::snprintf(line, sizeof line, "delivered %llu of %llu expected (%.1f msgs/s)\n",
                static_cast<unsigned long long>(s.delivered), static_cast<unsigned long long>(s.expected),
                s.msgsPerSecond);
  out += line;
  std::snprintf(line, sizeof line, "one-way latency p50 %u us, p99 %u us, max %u us\n", s.p50Us, s.p99Us, s.maxUs);
  out += line;
  std::snprintf(line, sizeof line, "rooms on %d shard%s, %llu redirects\n", s.shards, s.shards == 1 ? "" : "s",
                static_cast<unsigned long long>(s.redirects));
  out += line;
  for (const ShardSummary& shard : s.perShard) {
    std::snprintf(line, sizeof line, "  shard %s: %d clients, p50 %u us, p99 %u us, max %u us, %.2f messages a packet\n",
                  shard.address.c_str(), shard.clients, shard.p50Us, shard.p99Us, shard.maxUs, shard.messagesPerPacket);
    out += line;
  }
  // Without a server pid the figures would be meaningless zeros, so the text leaves the line out,
  // while the JSON keeps its keys.
  if (s.serverMeasured) {
    std::snprintf(line, sizeof line, "server: %.2f CPU s per million delivered, RSS %ld KiB\n", s.serverCpuPerMillion,
                  s.serverRssKiB);
    out += line;
  }
  std::snprintf(line, sizeof line, "load generator: %d threads, %.2f cores busy\n", s.threads, s.loadgenCores);
  out += line;
  return out;
}

}  // namespace rumble::loadgen
