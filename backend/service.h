// The web backend as a library: the seven GET endpoints of the game's backend client and the
// ad server, over HTTP served by an event loop of its own (backend/http_serving.h). `rumble-backend` is a thin main around it, and the
// game starts one in-process on loopback when no backend is configured.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "backend/ad_server.h"
#include "backend/http_serving.h"
#include "backend/passwords.h"

namespace rumble::backend {

struct BackendOptions {
  std::string bind = "127.0.0.1";  // address to listen on
  int port = 8080;                 // 0 picks a free port; Port() tells which
  std::string dbPath;              // the SQLite file, created when missing (not ":memory:"), or postgresql://…
  std::string credential;          // "user:password" that every request must carry
  std::string certFile;            // both set: serve HTTPS with this certificate
  std::string keyFile;             // ... and this private key (PEM)
  int threads = 0;                 // most request work threads at once; 0 keeps http.maxThreads
  int64_t roomTtlSeconds = 6 * 3600;  // a room nobody counted for this long is gone
  int64_t sessionTtlSeconds = 24 * 3600;  // a login's session lives this long
  int64_t winPoints = 5;           // the only points change a session may make: one win
  int64_t awardIntervalSeconds = 30;  // at most one win per user this often; 0: no limit
  PasswordCost passwordCost;       // argon2id cost of new hashes
  bool fullSync = true;            // fsync each commit (see SqliteOptions)
  bool accessLog = true;           // one log line per request
  std::function<int64_t()> clock;  // seconds for room and session ages; the system clock when empty
  HttpLimits http;                 // what one connection or request may cost before it is refused
  int roomRegistrationsPerMinute = 30;  // per credential and address
  int openRoomsPerAddress = 16;    // rooms one address may have registered and open at once
  size_t maxListedRooms = 100;     // the room list shows this many: those with players first, newest first
  std::string adsDir;              // the ad server's creatives (inventory.json); empty: no ads
  AdLimits ads;                    // what one address may be served
  std::function<int64_t()> clockMs;  // Unix milliseconds for ad watch times; the system clock when empty
  std::string webDir;              // a folder served at "/" (the web build); empty: none
  std::string corsOrigin;          // an origin whose pages may call the API ("*": any); empty: none
};

class BackendService {
 public:
  explicit BackendService(BackendOptions options);
  ~BackendService();  // stops a running service
  BackendService(const BackendService&) = delete;
  BackendService& operator=(const BackendService&) = delete;

  // Opens the database, binds the port and starts serving on a background thread.
  // Returns false with `error` set (and nothing running) when any step fails.
  bool Start(std::string* error);

  // Stops listening, closes every connection and waits for the request work under way.
  // Safe to call twice.
  void Stop();

  // The port bound by Start(); 0 before.
  int Port() const;
  // The ad server's public key (base64) once started; empty before.
  std::string AdsPublicKey() const;

  // Opens the database and sets the routes up without listening: then Exchange serves raw
  // request bytes. Start() does this itself.
  bool Open(std::string* error);
  // One connection's worth of raw request bytes through every check and route; what would
  // be written back. Needs Open() or Start().
  std::string Exchange(std::string_view request);

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace rumble::backend
