// The backend's HTTP serving layer: cpp-httplib's request parsing and routing, with the
// connection handling of our own, so that nothing a client sends before its request is
// checked can cost the server more than a bounded amount. A request head (request line
// and headers) has a byte and a line cap, a request a total deadline however slowly its
// bytes come in, one address a cap on its open connections, and request threads are
// started as connections need them, up to a cap, so that slow connections cannot take
// every thread from the others.
#pragma once

#include <httplib.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

typedef struct ssl_ctx_st SSL_CTX;

namespace rumble::backend {

struct HttpLimits {
  size_t maxHeadBytes = 16 * 1024;  // the request line and the headers together
  size_t maxHeaders = 64;
  double requestSeconds = 10;        // from a request's first byte to the last byte of its reply
  size_t maxConnectionsPerAddress = 32;
  size_t maxThreads = 512;           // request threads, started as connections need them
  int listenBacklog = 1024;          // connections the kernel holds before they are taken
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

class GuardedServer final : public httplib::Server {
 public:
  // tls, when set, is taken over: every connection speaks TLS with it.
  GuardedServer(const HttpLimits& limits, SSL_CTX* tls);
  ~GuardedServer() override;

  // Loads a PEM certificate chain and key for TLS 1.2 and up; null (and error set) on failure.
  static SSL_CTX* LoadTls(const std::string& certFile, const std::string& keyFile, std::string* error);

  // Runs raw request bytes through the same limits, parsing, checks and handlers as bytes
  // from a connection would go, and returns what would be written back. No socket is used.
  std::string Exchange(std::string_view request, const std::string& remoteAddress = "192.0.2.1");

  // httplib listens with a backlog of 5, so a burst of connections waits for the kernel's
  // retries, a second and more each; call after binding.
  void WidenBacklog();

  // Marks the reply of the request being handled on this thread as the connection's last.
  static void CloseAfterReply();

  uint64_t RefusedHeads() const { return refusedHeads_.Total(); }
  uint64_t RefusedConnections() const { return refusedConnections_.Total(); }
  uint64_t ExpiredRequests() const { return expiredRequests_.Total(); }

  class Stream;

 private:
  bool process_and_close_socket(socket_t sock) override;
  // Serves the requests of one stream until it closes, fails or runs out of keep-alives.
  void Serve(Stream& stream, const std::function<bool()>& nextRequest);
  bool Admit(const std::string& address);
  void Release(const std::string& address);

  HttpLimits limits_;
  SSL_CTX* tls_;
  std::mutex addressesMutex_;
  std::map<std::string, size_t> connectionsPerAddress_;
  RefusalCounter refusedHeads_{"request heads over the cap refused"};
  RefusalCounter refusedConnections_{"connections over the per-address cap refused"};
  RefusalCounter expiredRequests_{"requests past their deadline closed"};
};

}  // namespace rumble::backend
