/*
 * Builds the settings by layering sources: defaults from the struct, then a TOML file, then
 * environment variables, and last a check of the merged result. Both readers walk one table that
 * ties a TOML key and a variable name to a string field, while the time-out is parsed apart
 * because it is a number. Each step writes into the same ConfigLoad, so a later source overwrites
 * an earlier one. Refused values add a line to its problems and loading goes on.
 */
#include "platform/config/config.h"

#include <toml++/toml.h>

#include "base/text.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace rumble::config {
namespace {

// Longest time-out taken; a larger one is surely a typo and would hang the menu.
constexpr double kMaxTimeoutSeconds = 600.0;

std::optional<std::chrono::milliseconds> ParseTimeout(double seconds) {
  // The finite test has to be explicit: NaN fails every comparison and would otherwise reach
  // llround.
  if (!std::isfinite(seconds) || seconds <= 0.0 || seconds > kMaxTimeoutSeconds) {
    return std::nullopt;
  }
  // Rounds to whole milliseconds but never down to zero: 2.5 gives 2500, while 0.0004 rounds to 0
  // and is raised to 1.
  return std::chrono::milliseconds(std::max<long long>(1, std::llround(seconds * 1000.0)));
}

std::optional<std::chrono::milliseconds> ParseTimeout(const std::string& text) {
  const std::optional<double> seconds = text::ParseDecimal(text);
  if (!seconds) return std::nullopt;
  return ParseTimeout(*seconds);
}

// The base address is joined directly with paths that start with "/".
std::string WithoutTrailingSlash(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// The pointer to member lets one loop fill any string field of Config.
struct TextSetting {
  const char* key;
  const char* env;
  std::string Config::*field;
};

// A new string setting needs only a row here to be read from both the file and the environment; a
// rule on its form goes in CheckShapes.
const TextSetting kTextSettings[] = {
    {"url", "RUMBLE_BACKEND_URL", &Config::url},
    {"backendCredential", "RUMBLE_BACKEND_CREDENTIAL", &Config::backendCredential},
    {"server", "RUMBLE_SERVER", &Config::server},
    {"videoID", "RUMBLE_VIDEO_ID", &Config::videoID},
    {"BannerID", "RUMBLE_BANNER_ID", &Config::BannerID},
    {"ads", "RUMBLE_ADS", &Config::ads},
    {"adsUrl", "RUMBLE_ADS_URL", &Config::adsUrl},
};

void ReadFile(const std::string& path, ConfigLoad& load) {
  if (path.empty()) return;
  std::error_code ignored;
  // The error_code overloads do not throw, so a path that cannot be examined counts as missing and
  // is passed over without a problem line.
  if (!std::filesystem::exists(path, ignored)) return;
  if (!std::filesystem::is_regular_file(path, ignored)) {
    load.problems.push_back(path + ": not a file; ignored");
    return;
  }
  toml::table table;
  try {
    table = toml::parse_file(path);
  } catch (const toml::parse_error& e) {
    // The parser's message may quote the line, which may hold the credential: keep only
    // where the fault is.
    const auto& where = e.source().begin;
    load.problems.push_back(path + ": not valid TOML at line " + std::to_string(where.line) +
                            ", column " + std::to_string(where.column) + "; file ignored");
    return;
  }
  for (const auto& setting : kTextSettings) {
    const toml::node* node = table.get(setting.key);
    if (node == nullptr) continue;
    // value_exact does no conversion, so an unquoted number or boolean is reported instead of
    // being turned into text.
    if (const auto value = node->value_exact<std::string>()) {
      load.config.*setting.field = *value;
    } else {
      load.problems.push_back(path + ": " + setting.key + " must be a string");
    }
  }
  if (const toml::node* node = table.get("httpTimeout")) {
    std::optional<std::chrono::milliseconds> timeout;
    // Unlike value_exact, this also takes a TOML integer, so both 5 and 5.0 give 5000 ms.
    if (const auto number = node->value<double>()) timeout = ParseTimeout(*number);
    if (timeout) {
      load.config.httpTimeout = *timeout;
    } else {
      load.problems.push_back(path + ": httpTimeout must be a number of seconds above 0 and "
                              "at most 600");
    }
  }
}

void ReadEnv(const EnvReader& env, ConfigLoad& load) {
  for (const auto& setting : kTextSettings) {
    // A variable that is set but empty still counts as a value, so it blanks what the file gave.
    if (auto value = env(setting.env)) load.config.*setting.field = std::move(*value);
  }
  if (const auto value = env("RUMBLE_HTTP_TIMEOUT")) {
    // A refused variable leaves the time-out as it was, which may be the file's value and not the
    // default.
    if (const auto timeout = ParseTimeout(*value)) {
      load.config.httpTimeout = *timeout;
    } else {
      load.problems.push_back("RUMBLE_HTTP_TIMEOUT must be a number of seconds above 0 and at "
                              "most 600");
    }
  }
}

// "host:port" with a port from 1 to 65535; an IPv6 host goes in brackets.
bool IsHostAndPort(const std::string& text) {
  // Splits at the last colon, so "[::1]:7000" gives host "[::1]" and port 7000, while "::1:7000"
  // is refused because its host holds colons without brackets.
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  const std::string_view host(text.data(), colon);
  if (host.find(':') != std::string_view::npos && !(host.front() == '[' && host.back() == ']')) {
    return false;
  }
  const std::optional<int> port = text::ParseInteger<int>(std::string_view(text).substr(colon + 1));
  return port && *port >= 1 && *port <= 65535;
}

bool IsHttpUrl(const std::string& text) {
  return text.starts_with("http://") || text.starts_with("https://");
}

// Settings that have a shape are checked once both sources are read, so that a bad value
// is reported wherever it came from, and counts as not set.
void CheckShapes(ConfigLoad& load) {
  Config& config = load.config;
  if (!config.url.empty() && !IsHttpUrl(config.url)) {
    load.problems.push_back("url must start with http:// or https://; backend ignored");
    config.url.clear();
  }
  if (!config.server.empty() && !IsHostAndPort(config.server)) {
    load.problems.push_back("server must be host:port with a port from 1 to 65535: " +
                            config.server);
    // Clearing gives the empty value that means local mode. A file value that a bad variable has
    // overwritten does not come back.
    config.server.clear();
  }
  // The match is exact, so "Off" or an empty value is reported and becomes "on".
  if (config.ads != "on" && config.ads != "off") {
    load.problems.push_back("ads must be \"on\" or \"off\": " + config.ads + "; ads stay on");
    config.ads = "on";
  }
  if (!config.adsUrl.empty() && !IsHttpUrl(config.adsUrl)) {
    load.problems.push_back("adsUrl must start with http:// or https://; the backend's address is used");
    config.adsUrl.clear();
  }
  if (!config.backendCredential.empty() &&
      config.backendCredential.find(':') == std::string::npos) {
    // Never quote it: the problem text goes to the log.
    load.problems.push_back("backendCredential must be user:password");
  }
}

}  // namespace

// The credential appears only as set or not set, which keeps this text fit for a log line.
std::string Config::Describe() const {
  auto orLocal = [](const std::string& value) { return value.empty() ? "local" : value; };
  return "backend " + orLocal(url) + " (credential " +
         (backendCredential.empty() ? "not set" : "set") + "), room server " + orLocal(server) +
         ", HTTP time-out " + std::to_string(httpTimeout.count()) + " ms";
}

std::optional<std::string> ProcessEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  // Constructing a std::string from a null pointer is undefined, so an unset variable must return
  // here.
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string DefaultConfigPath(const EnvReader& env) {
  namespace fs = std::filesystem;
  // Here an empty variable counts as unset, for this and the two lookups below. The path is
  // returned without checking that it exists, since ReadFile accepts a missing file.
  if (auto path = env("RUMBLE_CONFIG"); path && !path->empty()) return *path;
  fs::path base;
  if (auto xdg = env("XDG_CONFIG_HOME"); xdg && !xdg->empty()) {
    base = *xdg;
  } else if (auto home = env("HOME"); home && !home->empty()) {
    base = fs::path(*home) / ".config";
  } else {
    // With no home directory known, the name is relative to the working directory.
    return "rumble.toml";
  }
  return (base / "rumble" / "rumble.toml").string();
}

ConfigLoad LoadConfig(const std::string& path, const EnvReader& env) {
  ConfigLoad load;
  ReadFile(path, load);
  ReadEnv(env, load);
  load.config.url = WithoutTrailingSlash(std::move(load.config.url));
  load.config.adsUrl = WithoutTrailingSlash(std::move(load.config.adsUrl));
  CheckShapes(load);
  return load;
}

}  // namespace rumble::config
