#pragma once
// A link that misbehaves on demand: what happens to each datagram of one direction (delay
// with jitter, loss, duplication, reordering) and timed cuts of one client's traffic, all
// drawn from one seeded generator so that a run can be repeated.
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace rumble::netem {

struct Direction {
  double delayMs = 0;
  double jitterMs = 0;    // the delay is drawn from delay ± jitter (never below zero)
  double loss = 0;        // 0..1
  double duplicate = 0;   // 0..1: the copy takes a delay of its own
  double reorder = 0;     // 0..1: held back by reorderMs more, so later datagrams pass it
  double reorderMs = 30;
};

// Client n (counted from 0 in the order their first datagram came) hears and says nothing
// from `start` seconds after that first datagram, for `seconds`; one direction or both.
struct Cut {
  int client = 0;
  double start = 0;
  double seconds = 0;
  bool up = true;    // client to server
  bool down = true;  // server to client
};

// "delay=150,jitter=50,loss=0.05,dup=0.01,reorder=0.02,reorderms=30" (any of them, any order).
std::optional<Direction> ParseDirection(const std::string& text, std::string* why);
// "N@START+SECONDS", optionally followed by "/up" or "/down".
std::optional<Cut> ParseCut(const std::string& text, std::string* why);

// The fate of one datagram: the delays (in seconds) of the copies to deliver; none when lost.
class Fates {
 public:
  explicit Fates(uint64_t seed) : rng_(seed) {}
  std::vector<double> Draw(const Direction& d);

 private:
  double Uniform(double lo, double hi);
  std::mt19937_64 rng_;
};

// Whether the client's traffic in that direction is cut `sinceFirst` seconds after its first datagram.
bool IsCut(const std::vector<Cut>& cuts, int client, double sinceFirst, bool up);

}  // namespace rumble::netem
