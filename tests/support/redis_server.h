#pragma once
// A redis-server the test starts itself on a free loopback port, empty and without
// persistence, and a plain connection to read back what the servers told it. A test that
// includes this links PkgConfig::HIREDIS.

#include <arpa/inet.h>
#include <hiredis/hiredis.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace rumble::test {

// A port nobody holds just now, of the given socket type (SOCK_STREAM, SOCK_DGRAM); 0 when
// none could be had.
inline uint16_t FreePort(int type) {
  const int fd = socket(AF_INET, type, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(fd);
    return 0;
  }
  close(fd);
  return ntohs(a.sin_port);
}

// Where redis-server is installed; empty when it is not (scripts/install-deps.sh installs it).
inline std::string RedisProgram() {
  for (const char* p : {"/usr/bin/redis-server", "/usr/local/bin/redis-server"})
    if (access(p, X_OK) == 0) return p;
  return {};
}

// redis-server on 127.0.0.1:port, its files and its log (redis.log) in dir. The caller checks
// Started() and waits for "Ready to accept connections" in its log.
inline std::unique_ptr<ChildProcess> StartRedis(uint16_t port, const std::filesystem::path& dir) {
  return std::make_unique<ChildProcess>(
      RedisProgram(),
      std::vector<std::string>{"--port", std::to_string(port), "--bind", "127.0.0.1", "--save", "", "--appendonly",
                               "no", "--dir", dir.string()},
      dir / "redis.log");
}

// Redis as a test reads it: the keys' times to live and the members of sets.
class RedisPeek {
 public:
  explicit RedisPeek(uint16_t port) : c_(redisConnect("127.0.0.1", port)) {}
  ~RedisPeek() { redisFree(c_); }
  RedisPeek(const RedisPeek&) = delete;
  RedisPeek& operator=(const RedisPeek&) = delete;

  bool Ok() const { return c_ && !c_->err; }
  // A command's integer answer; -3 when it gave none.
  long long Integer(const std::vector<std::string>& command) {
    redisReply* r = Run(command);
    const long long v = r && r->type == REDIS_REPLY_INTEGER ? r->integer : -3;
    freeReplyObject(r);
    return v;
  }
  // A command's text answer; empty when it gave none.
  std::string Text(const std::vector<std::string>& command) {
    redisReply* r = Run(command);
    std::string v = r && r->type == REDIS_REPLY_STRING ? std::string(r->str, r->len) : std::string();
    freeReplyObject(r);
    return v;
  }
  // -2: no such key; -1: a key that never expires.
  long long Pttl(const std::string& key) { return Integer({"PTTL", key}); }

 private:
  redisReply* Run(const std::vector<std::string>& command) {
    if (!Ok()) return nullptr;
    std::vector<const char*> argv;
    std::vector<size_t> lengths;
    for (const auto& a : command) {
      argv.push_back(a.data());
      lengths.push_back(a.size());
    }
    return static_cast<redisReply*>(redisCommandArgv(c_, static_cast<int>(argv.size()), argv.data(), lengths.data()));
  }

  redisContext* c_;
};

}  // namespace rumble::test
