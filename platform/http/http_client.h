// A small blocking HTTP GET client on libcurl. Knows nothing of the engine: the caller
// decides what a reply means and what to log.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace rumble::http {

using Header = std::pair<std::string, std::string>;  // name, value

struct HttpResult {
  int status = 0;       // the HTTP status; 0 when no reply came
  std::string reason;   // the status line's reason phrase ("Not Found"); may be empty
  std::string body;     // the reply body as received
  std::string error;    // what went wrong when no reply came; empty otherwise
  bool replied() const { return status != 0; }
};

// Largest reply body taken; a longer one fails the request, so that a broken or hostile
// server cannot make the client hold any amount of memory.
constexpr size_t kMaxBodyBytes = size_t{8} << 20;

// Sends one GET to `url` with `headers` and waits for it to finish, at most `timeout`
// (connecting included; zero means no limit, which the game should never use). Redirects are
// not followed. A request that fails or times out
// returns status 0 and the reason in `error`. Safe to call from several threads.
HttpResult HttpGet(const std::string& url, const std::vector<Header>& headers,
                   std::chrono::milliseconds timeout);

}  // namespace rumble::http
