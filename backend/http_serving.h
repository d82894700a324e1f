// The backend's HTTP serving layer: Boost.Beast's request parsing on an Asio event loop, so
// that an open connection costs memory and no thread, whether it is idle, slow or busy.
// Request work that may take long or wait (a password hash, a write, a remote database)
// runs on a bounded pool of threads, started as requests need them; the quickest reads
// are answered on the loop's own few threads. Nothing a
// client sends before its request is checked can cost the server more than a bounded
// amount: a request head (request line and headers) has a byte and a header cap, a request
// a total deadline however slowly its bytes come in, and one address a cap on its open
// connections. A head whose framing is doubtful (two lengths, a length and chunks) is
// refused, so no body can be taken for a request of its own.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "backend/http_message.h"

typedef struct ssl_ctx_st SSL_CTX;

namespace rumble::backend {

struct HttpLimits {
  size_t maxHeadBytes = 16 * 1024;  // the request line and the headers together
  size_t maxHeaders = 64;
  double requestSeconds = 10;        // from a request's first byte to the last byte of its reply
  size_t maxConnectionsPerAddress = 32;
  // Fronts (a TLS proxy such as nginx) whose requests each carry a browser's: their X-Real-IP
  // header is the address that counts (limits, logs), and their own connections are not
  // capped per address. Nobody else's header is believed.
  std::vector<std::string> trustedProxies;
  size_t maxThreads = 0;             // request work threads, started as needed; 0: four per core
  int listenBacklog = 1024;          // connections the kernel holds before they are taken
  double keepAliveSeconds = 1;       // an idle connection is closed after this long
  size_t keepAliveRequests = 10000;  // requests on one connection
};

// Counts what the serving layer refuses and logs it at most once per interval.
class RefusalCounter {
 public:
  explicit RefusalCounter(const char* what) : what_(what) {}
  void Count();
  uint64_t Total() const { return total_.load(); }

 private:
  const char* what_;
  std::atomic<uint64_t> total_{0};
  std::mutex mutex_;
  double lastLine_ = -1e300;
  uint64_t sinceLine_ = 0;
};

// True for a request whose answer takes a few microseconds and never waits (a read of a
// local database): it is answered on the event loop's thread instead of the pool's.
using QuickTest = std::function<bool(const HttpRequest&)>;

class HttpServer {
 public:
  // `handler` answers every request that passes the head checks, on a pool thread unless
  // `quick` says otherwise; an exception from it is logged and answered with 500. `tls`,
  // when set, is taken over: every connection speaks TLS with it.
  HttpServer(const HttpLimits& limits, SSL_CTX* tls, Handler handler, QuickTest quick = {});
  ~HttpServer();  // stops
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Loads a PEM certificate chain and key for TLS 1.2 and up; null (and error set) on failure.
  static SSL_CTX* LoadTls(const std::string& certFile, const std::string& keyFile, std::string* error);

  // Binds (port 0: a free one) and starts serving on threads of its own; the port, or 0
  // with `error` set.
  int Listen(const std::string& address, int port, std::string* error);
  // Closes the listener and every connection, and waits for the request work under way.
  void Stop();

  // Runs raw request bytes through the same limits, parsing, checks and handler as bytes
  // from a connection would go, and returns what would be written back. No socket is used.
  std::string Exchange(std::string_view request, const std::string& remoteAddress = "192.0.2.1");

  // Threads the server runs now: its event loop's and its request pool's.
  size_t Threads() const;
  size_t PoolLimit() const;

  uint64_t RefusedHeads() const { return refusedHeads_.Total(); }
  uint64_t RefusedConnections() const { return refusedConnections_.Total(); }
  uint64_t ExpiredRequests() const { return expiredRequests_.Total(); }

  class Impl;

 private:
  friend class Impl;
  RefusalCounter refusedHeads_{"request heads over the cap refused"};
  RefusalCounter refusedConnections_{"connections over the per-address cap refused"};
  RefusalCounter expiredRequests_{"requests past their deadline closed"};
  std::unique_ptr<Impl> impl_;
};

}  // namespace rumble::backend
