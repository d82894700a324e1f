#pragma once
// What the load generator measures: messages sent and delivered inside one measured
// interval, their one-way latency, and the CPU time and memory of a process, summed up into
// the figures it prints (as text or as one JSON object).
#include <atomic>
#include <map>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace rumble::loadgen {

// Nanoseconds of the steady clock: send times travel in the payload as this.
int64_t NowNs();

// The measured interval; zero until it starts. Messages count when their send time is inside.
struct Window {
  std::atomic<int64_t> start{0};
  std::atomic<int64_t> end{0};
  bool Inside(int64_t t) const {
    const int64_t s = start.load(std::memory_order_relaxed);
    return s != 0 && t >= s && t < end.load(std::memory_order_relaxed);
  }
};

// What the clients of one shard saw: the latency of what reached them, and how many messages
// the server packed into each packet it sent them (a fuller round packs more).
struct ShardTally {
  int clients = 0;
  std::vector<uint32_t> latencyUs;
  uint64_t packets = 0;
  uint64_t messages = 0;
};

// One client thread's counts; only that thread writes it.
struct Tally {
  uint64_t expected = 0;             // deliveries owed for the messages sent inside the window
  uint64_t delivered = 0;
  std::vector<uint32_t> latencyUs;   // one per delivery inside the window
  int ready = 0;                     // clients that reached their room with an object to send for
  int failed = 0;                    // clients that lost their connection (or never had a socket)
  uint64_t redirects = 0;            // creates and joins sent on to another shard
  std::map<std::string, ShardTally> shards;  // by the address of the shard the clients' rooms were on

  // A message sent at `sentNs` that `copies` other clients should receive.
  void Sent(const Window& window, int64_t sentNs, uint64_t copies) {
    if (window.Inside(sentNs)) expected += copies;
  }
  // A message sent at `sentNs` received at `atNs`, by a client of `shard` (null: not known).
  void Received(const Window& window, int64_t sentNs, int64_t atNs, ShardTally* shard = nullptr);
};

// A process's CPU time (user and system) and resident memory, from /proc; zeros when the pid
// is not positive or cannot be read.
struct ProcSample {
  double cpuSeconds = 0;
  long rssKiB = 0;
};
ProcSample ReadProc(int pid);
// Summed over several processes.
ProcSample ReadProcs(const std::vector<int>& pids);

// The figures of one shard in a run.
struct ShardSummary {
  std::string address;
  int clients = 0;
  uint32_t p50Us = 0, p99Us = 0, maxUs = 0;
  double messagesPerPacket = 0;
};

// The figures of one run.
struct Summary {
  int rooms = 0;
  int clients = 0;
  double seconds = 0;                // the measured interval
  uint64_t delivered = 0;
  uint64_t expected = 0;
  double msgsPerSecond = 0;
  uint32_t p50Us = 0, p99Us = 0, maxUs = 0;
  bool serverMeasured = false;       // a server pid was given
  double serverCpuPerMillion = 0;    // the server's CPU seconds per million deliveries
  long serverRssKiB = 0;
  int threads = 0;
  uint64_t redirects = 0;
  int shards = 0;                    // distinct shards the rooms were on
  std::vector<ShardSummary> perShard;
  double loadgenCores = 0;           // the generator's own load: near its thread count it measures itself
};

struct RunSamples {
  ProcSample serverBefore, serverAfter, selfBefore, selfAfter;  // servers: summed over their pids
};

Summary Summarize(std::vector<Tally>& tallies, const RunSamples& samples, int rooms, int clients, double seconds,
                  int threads);

// One JSON object; the fractions carry the digits the text shows.
nlohmann::ordered_json ToJson(const Summary& s);
// The lines for a reader.
std::string ToText(const Summary& s);

}  // namespace rumble::loadgen
