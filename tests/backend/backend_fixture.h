// A backend started in-process on 127.0.0.1 with a free port and a temporary database,
// and a client that builds requests with the game's own request rules.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "backend/basic_auth.h"
#include "backend/service.h"
#include "protocol/web_api.h"
#include "tests/support/seed_points.h"
#include "tests/support/temp_dir.h"

namespace rumble::backend::testing {

inline constexpr char kCredential[] = "game:test-secret";

using web_api::Query;
using web_api::RequestTarget;

struct Reply {
  int status = 0;  // 0: no reply
  std::string body;
};

// Sends one GET to 127.0.0.1:port; `authorization` empty sends no such header.
inline Reply Get(int port, const std::string& target, const std::string& authorization) {
  httplib::Client client("127.0.0.1", port);
  client.set_url_encode(false);  // the target is escaped already, as the game escapes it
  client.set_connection_timeout(5);
  client.set_read_timeout(10);
  httplib::Headers headers;
  if (!authorization.empty()) headers.emplace("Authorization", authorization);
  auto result = client.Get(target.c_str(), headers);
  if (!result) return {};
  return {result->status, result->body};
}

using test::TempDir;

// A login's reply with each row's fresh session taken out, for comparing the rest.
inline std::string WithoutSession(const Reply& reply) {
  auto rows = nlohmann::json::parse(reply.body, nullptr, false);
  if (!rows.is_array()) return reply.body;
  for (auto& row : rows) {
    if (row.is_object()) row.erase("Session");
  }
  return rows.dump();
}

class BackendTest : public ::testing::Test {
 protected:
  void SetUp() override { StartBackend(); }

  void StartBackend() {
    BackendOptions options;
    options.bind = "127.0.0.1";
    options.port = 0;
    options.dbPath = (dir_.path() / "backend.db").string();
    options.credential = kCredential;
    options.passwordCost = MinimumPasswordCost();  // hashing speed is not under test here
    options.threads = 8;
    options.fullSync = false;
    options.roomTtlSeconds = kRoomTtl;
    options.clock = [this] { return now_.load(); };
    Customise(options);
    service_ = std::make_unique<BackendService>(options);
    std::string error;
    ASSERT_TRUE(service_->Start(&error)) << error;
  }

  virtual void Customise(BackendOptions&) {}

  Reply Call(const std::string& path, const Query& query = {}) {
    return Get(service_->Port(), RequestTarget(path, query), web_api::BasicAuthorization(kCredential));
  }
  Reply CallWith(const std::string& authorization, const std::string& path,
                 const Query& query = {}) {
    return Get(service_->Port(), RequestTarget(path, query), authorization);
  }

  Reply Register(const std::string& name, const std::string& password) {
    return Call("/insertUser.php", {{"username", name}, {"password", password}});
  }
  Reply Login(const std::string& name, const std::string& password) {
    return Call("/checkuser.php", {{"username", name}, {"password", password}});
  }
  Reply AddPoints(const std::string& name, const std::string& points) {
    return Call("/UpdateScore.php", {{"name", name}, {"points", points}});
  }
  Reply AddPoints(const std::string& name, const std::string& points, const std::string& session) {
    return Call("/UpdateScore.php", {{"name", name}, {"points", points}, {"session", session}});
  }
  // The session a login hands out; "" when the login is refused.
  std::string SessionOf(const std::string& name, const std::string& password) {
    const auto rows = nlohmann::json::parse(Login(name, password).body, nullptr, false);
    if (!rows.is_array() || rows.empty() || !rows.back().contains("Session")) return "";
    return rows.back()["Session"].get<std::string>();
  }
  void SeedPoints(const std::string& name, int64_t points) {
    test::SeedPoints((dir_.path() / "backend.db").string(), name, points);
  }
  Reply Count(const std::string& code, const std::string& mode) {
    return Call("/UpdatePlayersNumbers.php", {{"code", code}, {"mode", mode}});
  }
  Reply AddRoom(const std::string& code) {
    return Call("/insertRoom.php", {{"roompassword", code}});
  }

  static constexpr int64_t kRoomTtl = 6 * 3600;
  TempDir dir_;
  std::atomic<int64_t> now_{1'700'000'000};
  std::unique_ptr<BackendService> service_;
};

}  // namespace rumble::backend::testing
