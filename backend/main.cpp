// rumble-backend: accounts, points, the leaderboard and the open rooms of Rune Rumble.
#include <CLI/CLI.hpp>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/option_checks.h"
#include "backend/basic_auth.h"
#include "backend/postgres_storage.h"
#include "backend/service.h"

namespace {

// The data folder of the XDG layout, or the working folder when there is no home.
std::string DefaultDatabase() {
  namespace fs = std::filesystem;
  fs::path base;
  // A variable that is set but empty is treated like one that is missing; otherwise the path would
  // come out relative to the working folder.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data != '\0') {
    base = data;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    base = fs::path(home) / ".local" / "share";
  } else {
    return "rumble-backend.db";
  }
  // With XDG_DATA_HOME unset and HOME=/home/u this is
  // /home/u/.local/share/rumble-backend/rumble-backend.db. The folder may not exist yet; main
  // creates it.
  return (base / "rumble-backend" / "rumble-backend.db").string();
}

// A named file takes precedence, and if it fails the environment is not tried instead, so a
// mistyped path cannot quietly start the server with another credential. On false, error holds the
// message and credential is unchanged.
bool ReadCredential(const std::string& file, std::string* credential, std::string* error) {
  if (!file.empty()) {
    std::ifstream in(file, std::ios::binary);
    std::error_code isFolder;
    // Opening a folder as a stream can succeed on Linux, with only the reads failing, so folders
    // are ruled out separately.
    if (!in || std::filesystem::is_directory(file, isFolder)) {
      *error = "cannot read the credential file " + file;
      return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    namespace fs = std::filesystem;
    std::error_code ignored;
    const auto perms = fs::status(file, ignored).permissions();
    // Any permission bit for group or others counts: mode 0640 warns, 0600 does not. It is only a
    // warning, and the file is still used.
    if ((perms & (fs::perms::group_all | fs::perms::others_all)) != fs::perms::none) {
      spdlog::warn("the credential file {} can be read by other users; chmod 600 it", file);
    }
    const auto parsed = rumble::backend::ParseCredential(text.str(), error);
    if (!parsed) {
      *error = file + ": " + *error;
      return false;
    }
    *credential = *parsed;
    return true;
  }
  const char* env = std::getenv("RUMBLE_BACKEND_CREDENTIAL");
  if (env == nullptr || *env == '\0') {
    *error =
        "no credential: give --credential-file FILE (one line user:password) or set "
        "RUMBLE_BACKEND_CREDENTIAL";
    return false;
  }
  // The same parser as for the file, so both sources follow one format; the prefix added on
  // failure tells the user which of them to correct.
  const auto parsed = rumble::backend::ParseCredential(env, error);
  if (!parsed) {
    *error = "RUMBLE_BACKEND_CREDENTIAL: " + *error;
    return false;
  }
  *credential = *parsed;
  return true;
}

}  // namespace

// Returns 2 when the credential is missing or bad, 1 when the service cannot start and 0 after a
// stop signal. CLI11_PARSE returns from here by itself for --help or a rejected option.
int main(int argc, char** argv) {
  auto logger = spdlog::stderr_color_mt("rumble-backend");
  spdlog::set_default_logger(logger);
  // Writes each line of level info or above out at once, so nothing waits in a buffer if the
  // process is killed.
  spdlog::flush_on(spdlog::level::info);

  rumble::backend::BackendOptions options;
  std::string credentialFile;
  // Defaults have to be in place before add_option, as capture_default_str copies the current
  // value into the help text.
  options.dbPath = DefaultDatabase();
  CLI::App app{"rumble-backend: accounts, points, leaderboard and open rooms for Rune Rumble"};
  app.add_option("--port", options.port, "TCP port; 0 picks a free one")
      ->capture_default_str()
      ->check(CLI::Range(0, 65535));
  app.add_option("--bind", options.bind, "address to listen on")->capture_default_str();
  app.add_option("--db", options.dbPath,
                 "SQLite database file, or postgresql://USER@HOST/DB for a database several backends share")
      ->capture_default_str();
  app.add_option("--credential-file", credentialFile,
                 "file with one line user:password that every request must carry in HTTP "
                 "Basic authentication (else RUMBLE_BACKEND_CREDENTIAL)");
  app.add_option("--cert", options.certFile, "PEM certificate: serve HTTPS (needs --key)");
  app.add_option("--key", options.keyFile, "PEM private key for --cert");
  app.add_option("--threads", options.threads, "most request work threads at once (started as needed); 0: four per core")
      ->capture_default_str()
      ->check(CLI::Range(0, 1024));
  app.add_option("--room-ttl", options.roomTtlSeconds,
                 "seconds after which a room nobody counted is gone")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  app.add_option("--session-ttl", options.sessionTtlSeconds,
                 "seconds a login's session lives; the game logs in again at each start")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  app.add_option("--win-points", options.winPoints,
                 "the points one win adds: the only change a session may make")
      ->capture_default_str()
      ->check(CLI::Range(int64_t{1}, int64_t{1000000}));
  app.add_option("--award-interval", options.awardIntervalSeconds,
                 "seconds a user must wait between two credited wins; 0 turns the limit off")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber);
  // The flag says what to turn off, so it gets its own variable and is inverted into
  // options.accessLog after parsing.
  bool quiet = false;
  options.adsDir = RUMBLE_HOUSE_ADS;
  app.add_option("--ads", options.adsDir, "folder of the ad server's creatives (inventory.json); empty: no ads")
      ->capture_default_str();
  // Below these floors the game's own requests would be refused: a server that starts and
  // answers nothing is worse than an error at start.
  app.add_option("--max-head-bytes", options.http.maxHeadBytes, "bytes of a request line and headers")
      ->capture_default_str()
      ->check(CLI::Range(1024u, 1u << 24));
  app.add_option("--max-headers", options.http.maxHeaders, "headers of one request")
      ->capture_default_str()
      ->check(CLI::Range(8u, 10000u));
  // The serving layer converts this number to integer clock ticks, which an infinite value has no
  // equivalent for.
  app.add_option("--request-seconds", options.http.requestSeconds,
                 "time a request may take from its first byte to its reply")
      ->capture_default_str()
      ->check(rumble::options::FinitePositive());
  // One argument may hold several addresses: the delimiter splits it at commas, and the check is
  // applied to each part.
  app.add_option("--trusted-proxy", options.http.trustedProxies,
                 "address of a front (a TLS proxy) whose requests name the browser's address in X-Real-IP, "
                 "which then counts for the limits per address; repeat or separate by commas")
      ->delimiter(',')
      ->check(rumble::options::IpAddress());
  // At least 1, because a cap of 0 would turn away every client that is not a listed proxy.
  app.add_option("--max-connections-per-address", options.http.maxConnectionsPerAddress,
                 "open connections from one address")
      ->capture_default_str()
      ->check(CLI::Range(1u, 1000000u));
  app.add_option("--room-registrations-per-minute", options.roomRegistrationsPerMinute,
                 "rooms one address may register in a minute")
      ->capture_default_str()
      ->check(CLI::Range(1, 1000000));
  app.add_option("--open-rooms-per-address", options.openRoomsPerAddress,
                 "rooms one address may have registered and open at once")
      ->capture_default_str()
      ->check(CLI::Range(1, 1000000));
  app.add_option("--banners-per-minute", options.ads.bannersPerMinute, "banners one address may be served in a minute")
      ->capture_default_str()
      ->check(CLI::Range(1, 1000000));
  app.add_option("--videos-per-minute", options.ads.videosPerMinute,
                 "rewarded videos one address may be served in a minute")
      ->capture_default_str()
      ->check(CLI::Range(1, 1000000));
  app.add_option("--web", options.webDir, "folder served at / to anyone (the web build), next to the API")
      ->check(CLI::ExistingDirectory);
  app.add_option("--cors", options.corsOrigin,
                 "origin (scheme://host[:port], or *) whose pages may call the API from a browser")
      ->check([](const std::string& origin) -> std::string {
        if (origin == "*") return {};
        const auto scheme = origin.find("://");
        const bool plain = origin.find_first_of(" \t\r\n/", scheme == std::string::npos ? 0 : scheme + 3) ==
                           std::string::npos;
        // A browser sends its Origin without a path or closing slash, so a value that has one
        // could not equal what arrives.
        if (scheme == std::string::npos || scheme == 0 || !plain || scheme + 3 == origin.size()) {
          return "an origin is scheme://host[:port] with no path, or *";
        }
        return {};
      });
  app.add_flag("--no-access-log", quiet, "do not log each request");
  CLI11_PARSE(app, argc, argv);
  options.accessLog = !quiet;

  std::string error;
  if (!ReadCredential(credentialFile, &options.credential, &error)) {
    spdlog::error("{}", error);
    return 2;
  }
  // A bare file name has no parent folder to create. A PostgreSQL URL is left out because, read as
  // a path, it would produce folders named after its parts.
  if (const auto folder = std::filesystem::path(options.dbPath).parent_path();
      !folder.empty() && !rumble::backend::IsPostgresUrl(options.dbPath)) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
  }

  // Block the stop signals before any thread starts, so that every thread inherits the mask
  // and only sigwait() below sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // Writing to a socket whose client has gone raises SIGPIPE, which would end the process;
  // ignored, the write returns an error to its caller instead.
  std::signal(SIGPIPE, SIG_IGN);

  // Constructed after the signal mask is set, so threads started by the constructor or by Start
  // inherit it.
  rumble::backend::BackendService service(options);
  if (!service.Start(&error)) {
    spdlog::error("{}", error);
    return 1;
  }
  // Asks the service for the port, since with --port 0 the number is known only after binding.
  spdlog::info("rumble-backend listening on {}:{}", options.bind, service.Port());
  int signal = 0;
  // A blocked signal stays pending, so one that arrived while the service was starting is picked
  // up here at once and leads to an orderly stop.
  sigwait(&stopSignals, &signal);
  spdlog::info("rumble-backend: signal {}, stopping", signal);
  service.Stop();
  return 0;
}
