#pragma once
// A small HTTP server on 127.0.0.1 for the backend client's tests: it records the raw
// target and the "Authorization" header of every GET and answers each path with the
// status and body set for it (200 and "" by default). A held path answers only once the
// test releases it (or after ten seconds), like a backend that accepts and does not answer.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace rumble::test {

class RecordingServer {
 public:
  struct Seen {
    std::string target;         // path and query exactly as sent
    std::string authorization;  // "" when the header was missing
  };

  RecordingServer() {
    server_.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      std::unique_lock lock(mutex_);
      if (held_.count(req.path)) released_.wait_for(lock, std::chrono::seconds(10), [this] { return releasedAll_; });
      seen_.push_back({req.target, req.has_header("Authorization") ? req.get_header_value("Authorization") : ""});
      auto it = replies_.find(req.path);
      const Canned answer = it == replies_.end() ? Canned{} : it->second;
      res.status = answer.status;
      res.set_content(answer.body, "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~RecordingServer() {
    Release();
    server_.stop();
    thread_.join();
  }
  RecordingServer(const RecordingServer&) = delete;
  RecordingServer& operator=(const RecordingServer&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void Answer(const std::string& path, int status, std::string body) {
    std::lock_guard lock(mutex_);
    replies_[path] = {status, std::move(body)};
  }
  std::vector<Seen> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& s : seen()) out.push_back(s.target);
    return out;
  }
  // Requests of `path` wait for the next Release(); they are recorded when they are answered.
  void Hold(const std::string& path) {
    std::lock_guard lock(mutex_);
    held_.insert(path);
    releasedAll_ = false;
  }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      releasedAll_ = true;
    }
    released_.notify_all();
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    seen_.clear();
  }

 private:
  struct Canned {
    int status = 200;
    std::string body;
  };
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::set<std::string> held_;
  bool releasedAll_ = false;
  std::vector<Seen> seen_;
  std::map<std::string, Canned> replies_;
};

}  // namespace rumble::test
