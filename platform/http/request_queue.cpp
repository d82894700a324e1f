/*
 * Hands requests to one worker thread and brings their results back to whichever thread polls. A
 * job leaves jobs_, is counted in running_ while HttpGet blocks with the mutex released, and then
 * waits in finished_ until Poll runs its callback. The destructor sets the stop flag and a
 * deadline, wakes the worker and joins it.
 */
#include "platform/http/request_queue.h"

#include <utility>

namespace rumble::http {

RequestQueue::RequestQueue(std::chrono::milliseconds drainLimit) : drainLimit_(drainLimit) {
  worker_ = std::thread([this] { Work(); });
}

RequestQueue::~RequestQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Set under the same lock as the flag, so a worker that sees stopping_ sees the deadline too.
    drainUntil_ = std::chrono::steady_clock::now() + drainLimit_;
  }
  wake_.notify_all();
  worker_.join();
}

void RequestQueue::Get(std::string url, std::vector<Header> headers, std::chrono::milliseconds timeout, Done done) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    jobs_.push_back({std::move(url), std::move(headers), timeout, std::move(done)});
  }
  wake_.notify_one();
}

size_t RequestQueue::Poll() {
  std::vector<Finished> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(finished_);
  }
  // Without the lock: a callback may queue the next request.
  for (Finished& f : batch) {
    if (f.done) f.done(std::move(f.result));
  }
  return batch.size();
}

size_t RequestQueue::Outstanding() const {
  std::lock_guard lock(mutex_);
  return jobs_.size() + running_ + finished_.size();
}

void RequestQueue::Work() {
  for (;;) {
    Job job;
    bool closing = false;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping, and nothing left to send
      if (stopping_ && std::chrono::steady_clock::now() >= drainUntil_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      // Counted in the same locked step as the pop, so Outstanding never misses the job.
      ++running_;
      closing = stopping_;
    }
    std::chrono::milliseconds timeout = job.timeout;
    if (closing) {
      // Closing: no request may hold the close up past the drain limit.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(drainUntil_ - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        std::lock_guard lock(mutex_);
        --running_;
        return;
      }
      // A timeout of zero means no limit, so it is replaced too; with 300 ms left, 5000 becomes
      // 300.
      if (timeout.count() <= 0 || left < timeout) timeout = left;
    }
    HttpResult result = HttpGet(job.url, job.headers, timeout);
    std::lock_guard lock(mutex_);
    --running_;
    if (!stopping_) finished_.push_back({std::move(job.done), std::move(result)});
  }
}

}  // namespace rumble::http
