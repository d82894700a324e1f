// GET requests that run one after another on a worker thread, in the order they were queued,
// so that a slow or silent server never holds up the thread that queues them (a game's frame
// loop). Each result comes back through Poll(), on the polling thread, in the same order.
// In the browser the page's own fetch sends them, one after another, with no thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/http_client.h"

namespace rumble::http {

class RequestQueue {
 public:
  using Done = std::function<void(HttpResult)>;

  // On destruction the requests still queued are sent for at most `drainLimit` more (a
  // report that a player left should reach the server when the game closes); the rest are
  // dropped, and no callback runs.
  explicit RequestQueue(std::chrono::milliseconds drainLimit);
  ~RequestQueue();
  RequestQueue(const RequestQueue&) = delete;
  RequestQueue& operator=(const RequestQueue&) = delete;

  // Queues a GET (as HttpGet); `done` runs inside a later Poll(). `done` may be empty.
  void Get(std::string url, std::vector<Header> headers, std::chrono::milliseconds timeout, Done done);
  // Runs the callbacks of the requests finished so far, oldest first; those queued by a
  // callback wait for a later Poll. The number of callbacks run.
  size_t Poll();
  // Requests queued, under way, or finished with their callback not yet run.
  size_t Outstanding() const;

 private:
  struct Job {
    std::string url;
    std::vector<Header> headers;
    std::chrono::milliseconds timeout;
    Done done;
  };
  struct Finished {
    Done done;
    HttpResult result;
  };
  void Work();
  friend struct FetchDone;
  void Finish(HttpResult result);  // the browser's: the request under way has its reply

  std::chrono::milliseconds drainLimit_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  std::vector<Finished> finished_;
  size_t running_ = 0;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point drainUntil_{};
  std::thread worker_;
  void* fetch_ = nullptr;  // in the browser: the request under way (an emscripten_fetch_t)
  Done current_;           // and its callback
};

}  // namespace rumble::http
