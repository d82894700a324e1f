// HTTP in the browser: the page's fetch (emscripten_fetch), answered between frames. The
// queue sends one request at a time, in order, as the desktop's worker does; the blocking
// HttpGet has no browser form (it would need the page's thread to wait), so it says so.
#include <emscripten/fetch.h>

#include <cstring>
#include <utility>

#include "platform/http/http_client.h"
#include "platform/http/request_queue.h"

namespace rumble::http {

HttpResult HttpGet(const std::string& url, const std::vector<Header>& headers, std::chrono::milliseconds timeout) {
  (void)headers;
  (void)timeout;
  HttpResult r;
  r.error = "a blocking request to " + url + " cannot be made in the browser";
  return r;
}

namespace {

// What one fetch needs until it finishes: the queue it belongs to (null once the queue is
// gone) and the header lines as the C strings fetch takes.
struct InFlight {
  RequestQueue* queue = nullptr;
  std::vector<std::string> headerText;
  std::vector<const char*> headerPointers;
};

HttpResult ResultOf(emscripten_fetch_t* fetch) {
  HttpResult r;
  r.status = fetch->status;
  r.reason = fetch->statusText;
  if (r.status == 0) {
    r.error = "no reply (the server is unreachable, refused the page's origin, or took too long)";
  } else if (static_cast<size_t>(fetch->numBytes) > kMaxBodyBytes) {
    r.status = 0;
    r.error = "the reply is longer than " + std::to_string(kMaxBodyBytes) + " bytes";
  } else if (fetch->data && fetch->numBytes > 0) {
    r.body.assign(fetch->data, static_cast<size_t>(fetch->numBytes));
  }
  return r;
}

}  // namespace

// Runs as a plain function from the page's event loop: finds the queue through the request.
struct FetchDone {
  static void Handle(emscripten_fetch_t* fetch) {
    auto* flight = static_cast<InFlight*>(fetch->userData);
    RequestQueue* queue = flight->queue;
    if (queue) queue->Finish(ResultOf(fetch));
    delete flight;
    emscripten_fetch_close(fetch);
  }
};

RequestQueue::RequestQueue(std::chrono::milliseconds drainLimit) : drainLimit_(drainLimit) {}

RequestQueue::~RequestQueue() {
  // A page that goes away takes its requests with it; one under way finishes unheard.
  if (fetch_) static_cast<InFlight*>(static_cast<emscripten_fetch_t*>(fetch_)->userData)->queue = nullptr;
}

void RequestQueue::Get(std::string url, std::vector<Header> headers, std::chrono::milliseconds timeout, Done done) {
  jobs_.push_back({std::move(url), std::move(headers), timeout, std::move(done)});
  if (!fetch_) Work();
}

size_t RequestQueue::Poll() {
  std::vector<Finished> batch;
  batch.swap(finished_);
  for (Finished& f : batch) {
    if (f.done) f.done(std::move(f.result));
  }
  return batch.size();
}

size_t RequestQueue::Outstanding() const { return jobs_.size() + running_ + finished_.size(); }

void RequestQueue::Finish(HttpResult result) {
  fetch_ = nullptr;
  --running_;
  finished_.push_back({std::move(current_), std::move(result)});
  if (!jobs_.empty()) Work();
}

// Starts the oldest queued request.
void RequestQueue::Work() {
  Job job = std::move(jobs_.front());
  jobs_.pop_front();
  auto* flight = new InFlight{this, {}, {}};
  for (const Header& h : job.headers) {
    flight->headerText.push_back(h.first);
    flight->headerText.push_back(h.second);
  }
  for (const std::string& t : flight->headerText) flight->headerPointers.push_back(t.c_str());
  flight->headerPointers.push_back(nullptr);

  emscripten_fetch_attr_t attr;
  emscripten_fetch_attr_init(&attr);
  std::strcpy(attr.requestMethod, "GET");
  attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
  attr.requestHeaders = flight->headerPointers.data();
  attr.timeoutMSecs = static_cast<unsigned long>(job.timeout.count() > 0 ? job.timeout.count() : 0);
  attr.userData = flight;
  attr.onsuccess = &FetchDone::Handle;
  attr.onerror = &FetchDone::Handle;
  current_ = std::move(job.done);
  ++running_;
  fetch_ = emscripten_fetch(&attr, job.url.c_str());
}

}  // namespace rumble::http
