// The installation's settings: where the web backend and the room server are, the
// backend's credential, the HTTP time-out and the advertising unit ids. They come from a
// TOML file and environment variables (which win), never from the code. Knows nothing of
// the engine: problems come back as text for the caller to log.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rumble::config {

struct Config {
  std::string url;                // backend base address, no trailing "/"; empty: local mode
  std::string backendCredential;  // "user:password" for HTTP Basic; never log it
  std::chrono::milliseconds httpTimeout{kDefaultHttpTimeout};
  std::string server;             // room server "host:port"; empty: local mode
  std::string videoID;            // rewarded-video unit id
  std::string BannerID;           // banner unit id
  std::string ads = "on";         // "off": an installation without advertising
  std::string adsUrl;             // the ad server's base address; empty: the backend's

  static constexpr std::chrono::milliseconds kDefaultHttpTimeout{3000};

  bool adsOff() const { return ads == "off"; }

  // The settings for a log line, with the credential shown only as set or not set.
  std::string Describe() const;
};

struct ConfigLoad {
  Config config;
  std::vector<std::string> problems;  // one line per setting that was refused or unreadable
};

// Reads an environment variable; empty optional when it is not set.
using EnvReader = std::function<std::optional<std::string>(const std::string& name)>;

// The process environment.
std::optional<std::string> ProcessEnv(const std::string& name);

// Where the settings file is looked for when none is named: $RUMBLE_CONFIG if set, else
// rumble.toml in $XDG_CONFIG_HOME/rumble (or ~/.config/rumble).
std::string DefaultConfigPath(const EnvReader& env = ProcessEnv);

// Loads the settings. `path` may name a missing file (then only the environment counts);
// an empty path means no file. The TOML keys are url, backendCredential, httpTimeout
// (seconds, may have a fraction), server, videoID, BannerID, ads ("on" or "off") and adsUrl;
// the variables RUMBLE_BACKEND_URL, RUMBLE_BACKEND_CREDENTIAL, RUMBLE_HTTP_TIMEOUT,
// RUMBLE_SERVER, RUMBLE_VIDEO_ID, RUMBLE_BANNER_ID, RUMBLE_ADS and RUMBLE_ADS_URL override them. A value that cannot be used is
// reported in `problems` and left at its default; the rest still load.
ConfigLoad LoadConfig(const std::string& path, const EnvReader& env = ProcessEnv);

}  // namespace rumble::config
