#pragma once
// Checks of command-line numbers that every program makes. CLI11's own range checks let
// "nan" through (every comparison with it is false), and a NaN time or rate would stall a
// loop or refuse everything; these refuse it with the same message as an out-of-range value.
#include <CLI/CLI.hpp>
#include <arpa/inet.h>

#include <cmath>
#include <sstream>
#include <string>

namespace rumble::options {

// A finite number from `low` to `high`, both included.
inline CLI::Validator FiniteRange(double low, double high) {
  std::ostringstream bounds;
  bounds << low << " to " << high;
  const std::string shown = bounds.str();
  return CLI::Validator(
      [low, high, shown](std::string& text) -> std::string {
        double value = 0;
        if (!CLI::detail::lexical_cast(text, value) || !std::isfinite(value) || value < low || value > high) {
          return "Value " + text + " not in range " + shown;
        }
        return {};
      },
      "FLOAT in [" + shown + "]");
}

// An IPv4 or IPv6 address, as a peer's is written ("127.0.0.1", "::1").
inline CLI::Validator IpAddress() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        in6_addr any{};
        if (inet_pton(AF_INET, text.c_str(), &any) == 1 || inet_pton(AF_INET6, text.c_str(), &any) == 1) return {};
        return "'" + text + "' is no IP address";
      },
      "IP");
}

// A finite number above 0.
inline CLI::Validator FinitePositive() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        double value = 0;
        if (!CLI::detail::lexical_cast(text, value) || !std::isfinite(value) || value <= 0) {
          return "Value " + text + " is not a number above 0";
        }
        return {};
      },
      "POSITIVE");
}

// A finite number of 0 or more.
inline CLI::Validator FiniteNonNegative() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        double value = 0;
        if (!CLI::detail::lexical_cast(text, value) || !std::isfinite(value) || value < 0) {
          return "Value " + text + " is not a number of 0 or more";
        }
        return {};
      },
      "NONNEGATIVE");
}

}  // namespace rumble::options
