/*
 * Reads the proxy's textual settings and decides what happens to each datagram. ParseDirection and
 * ParseCut turn option text into Direction and Cut values, or return nothing and put the reason in
 * *why, which must not be null. Fates::Draw then rolls loss, duplication and delay from a
 * Direction using the generator rng_, while IsCut is a plain time test without randomness.
 */
#include "tools/netem/netem.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace rumble::netem {
namespace {

// The whole text has to be a finite number of zero or more: "5ms", "-1", "inf" and an empty text
// are all refused.
std::optional<double> Number(std::string_view text) {
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v) || v < 0) return std::nullopt;
  return v;
}

}  // namespace

std::optional<Direction> ParseDirection(const std::string& text, std::string* why) {
  Direction d;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(',', at);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(at, end - at);
    at = end + 1;
    // Lets callers join two lists with a comma even when one is empty.
    if (item.empty()) continue;
    const size_t eq = item.find('=');
    const std::string key = item.substr(0, eq);
    const auto value = eq == std::string::npos ? std::nullopt : Number(std::string_view(item).substr(eq + 1));
    if (!value) {
      *why = "'" + item + "' is not name=number (a number of zero or more)";
      return std::nullopt;
    }
    const bool chance = key == "loss" || key == "dup" || key == "reorder";
    if (chance && *value > 1) {
      *why = key + " is a chance from 0 to 1";
      return std::nullopt;
    }
    // A repeated name overwrites the earlier value.
    if (key == "delay") d.delayMs = *value;
    else if (key == "jitter") d.jitterMs = *value;
    else if (key == "loss") d.loss = *value;
    else if (key == "dup") d.duplicate = *value;
    else if (key == "reorder") d.reorder = *value;
    else if (key == "reorderms") d.reorderMs = *value;
    else {
      *why = "unknown setting '" + key + "' (delay, jitter, loss, dup, reorder, reorderms)";
      return std::nullopt;
    }
  }
  return d;
}

// Takes "1@20+10/up" apart from the right: "/up" clears down, then 1, 20 and 10 become client,
// start and seconds. Without a slash both flags keep their defaults.
std::optional<Cut> ParseCut(const std::string& text, std::string* why) {
  Cut c;
  std::string rest = text;
  if (const size_t slash = rest.find('/'); slash != std::string::npos) {
    const std::string which = rest.substr(slash + 1);
    rest = rest.substr(0, slash);
    if (which == "up") c.down = false;
    else if (which == "down") c.up = false;
    else {
      *why = "a cut's direction is up or down, not '" + which + "'";
      return std::nullopt;
    }
  }
  const size_t atSign = rest.find('@'), plus = rest.find('+');
  if (atSign == std::string::npos || plus == std::string::npos || plus < atSign) {
    *why = "a cut is N@START+SECONDS, not '" + text + "'";
    return std::nullopt;
  }
  const auto client = Number(std::string_view(rest).substr(0, atSign));
  const auto start = Number(std::string_view(rest).substr(atSign + 1, plus - atSign - 1));
  const auto seconds = Number(std::string_view(rest).substr(plus + 1));
  // The floor test refuses fractional client numbers such as 1.5.
  if (!client || !start || !seconds || *client != std::floor(*client)) {
    *why = "a cut is N@START+SECONDS with N a client's number, not '" + text + "'";
    return std::nullopt;
  }
  c.client = static_cast<int>(*client);
  c.start = *start;
  c.seconds = *seconds;
  return c;
}

double Fates::Uniform(double lo, double hi) {
  // An empty range, such as a jitter of 0, returns lo without using the generator.
  if (hi <= lo) return lo;
  return std::uniform_real_distribution<double>(lo, hi)(rng_);
}

// Returns one delay in seconds per copy to send; an empty result means the datagram is lost.
std::vector<double> Fates::Draw(const Direction& d) {
  // Every draw is made whatever the settings, so one seed gives one run for each setting.
  const double lost = Uniform(0, 1), dup = Uniform(0, 1), late = Uniform(0, 1);
  std::vector<double> out;
  // The draw lies in [0, 1), so with the strict comparison a loss of 0 never drops and a loss of 1
  // always does.
  if (lost < d.loss) return out;
  const int copies = dup < d.duplicate ? 2 : 1;
  for (int i = 0; i < copies; ++i) {
    // Each copy gets its own jitter: delay 150 with jitter 50 gives 100 to 200 ms. With delay 20 a
    // draw of -50 would give -30, which is raised to 0.
    double ms = std::max(0.0, d.delayMs + Uniform(-d.jitterMs, d.jitterMs));
    // Holds back the first copy only, so that datagrams sent later can overtake it.
    if (i == 0 && late < d.reorder) ms += d.reorderMs;
    out.push_back(ms / 1000.0);
  }
  return out;
}

// The end is exclusive: "1@20+10" cuts client 1 from 20 s up to, but not at, 30 s after its first
// datagram.
bool IsCut(const std::vector<Cut>& cuts, int client, double sinceFirst, bool up) {
  return std::any_of(cuts.begin(), cuts.end(), [&](const Cut& c) {
    return c.client == client && (up ? c.up : c.down) && sinceFirst >= c.start && sinceFirst < c.start + c.seconds;
  });
}

}  // namespace rumble::netem
