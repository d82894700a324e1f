#include "online/database_manager.h"

#include <sodium.h>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "online/account.h"
#include "online/backend_endpoint.h"
#include "platform/core/engine.h"
#include "platform/http/http_client.h"
#include "protocol/web_api.h"

namespace rumble {

namespace {

constexpr char kTakenName[] = "Username is already in use";

// The session of the engine's last login. Never written to disk: a saved login logs in
// again at each start and gets a fresh one.
struct BackendSession {
  std::string user;
  std::string token;
};

BackendSession& SessionOf(Engine& engine) { return engine.Globals<BackendSession>(); }

}  // namespace

const BackendEndpoint& BackendOf(Engine& engine) { return engine.Globals<BackendEndpoint>(); }
void SetBackend(Engine& engine, BackendEndpoint endpoint) { engine.Globals<BackendEndpoint>() = std::move(endpoint); }

void DatabaseManager::Awake() {
  const BackendEndpoint& endpoint = BackendOf(engine());
  if (url.empty()) url = endpoint.url;
  if (backendCredential.empty()) backendCredential = endpoint.credential;
  if (timeout.count() <= 0) timeout = endpoint.timeout;
}

std::string DatabaseManager::AuthorizationValue(std::string_view credential) {
  std::string ascii(credential);
  for (char& c : ascii) {
    if (static_cast<unsigned char>(c) > 127) c = '?';
  }
  // Several bytes of one non-ASCII character each become "?", as a byte-wise encoder does.
  std::string encoded(sodium_base64_ENCODED_LEN(ascii.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(), reinterpret_cast<const unsigned char*>(ascii.data()),
                    ascii.size(), sodium_base64_VARIANT_ORIGINAL);
  encoded.resize(encoded.find('\0'));
  return "Basic " + encoded;
}

std::optional<std::string> DatabaseManager::Request(std::string_view path, const Query& query) {
  if (url.empty()) {
    engine().log().Error("Backend request {} failed: no backend address is configured", path);
    return std::nullopt;
  }
  const std::string address = url + web_api::RequestTarget(path, query);
  const http::HttpResult result =
      http::HttpGet(address, {{"Authorization", AuthorizationValue(backendCredential)}}, timeout);
  // The path alone goes to the log: query values carry user names and passwords.
  if (!result.replied()) {
    engine().log().Error("Backend request {} failed: {}", path, result.error);
    return std::nullopt;
  }
  if (result.status >= 400) {
    engine().log().Error("Backend request {} failed: {} {}", path, result.status, result.reason);
    return std::nullopt;
  }
  return result.body;
}

std::optional<int32_t> DatabaseManager::IntegerReply(std::string_view path, const std::optional<std::string>& body) {
  if (!body) return std::nullopt;
  std::optional<int32_t> value = text::ParseInteger<int32_t>(*body, text::IntegerForm::Padded);
  if (!value) engine().log().Error("Backend request {} failed: the reply is not an integer", path);
  return value;
}

std::string DatabaseManager::GetTopPlayers() { return Request(web_api::kTopPlayersPath, {}).value_or(""); }

std::string DatabaseManager::GetRooms() { return Request(web_api::kRoomsPath, {}).value_or(""); }

int32_t DatabaseManager::UpdateRoomPlayers(const std::string& code, const std::string& mode) {
  const char* path = web_api::kRoomPlayersPath;
  const std::optional<int32_t> count =
      IntegerReply(path, Request(path, {{web_api::kCodeParam, code}, {web_api::kModeParam, mode}}));
  if (!count) return -1;
  if (GameObject* buttons = ButtonsMenu.get()) buttons->SetActive(false);
  return *count;
}

std::string DatabaseManager::InsertUser(const std::string& username, const std::string& password) {
  if (!Request(web_api::kInsertUserPath,
               {{web_api::kUsernameParam, username}, {web_api::kPasswordParam, password}})) {
    return kTakenName;
  }
  return "successful";
}

int32_t DatabaseManager::UpdatePoints(const std::string& name, const std::string& points) {
  const char* path = web_api::kUpdateScorePath;
  Query query = {{web_api::kNameParam, name}, {web_api::kPointsParam, points}};
  const BackendSession& session = SessionOf(engine());
  if (points != "0" && !session.token.empty() && session.user == name) {
    query.emplace_back(web_api::kSessionParam, session.token);
  }
  return IntegerReply(path, Request(path, query)).value_or(-1);
}

void DatabaseManager::InsertRoom(const std::string& RoomPassword) {
  Request(web_api::kInsertRoomPath, {{web_api::kRoomPasswordParam, RoomPassword}});
}

bool DatabaseManager::CheckUser(const std::string& username, const std::string& password) {
  const char* path = web_api::kCheckUserPath;
  BackendSession& session = SessionOf(engine());
  // Another user's session must not outlive the switch, whatever the outcome; the same
  // user's survives a network failure (the menu logs in again after every match).
  if (session.user != username) ForgetSession();
  const std::optional<std::string> body =
      Request(path, {{web_api::kUsernameParam, username}, {web_api::kPasswordParam, password}});
  if (!body) return false;
  if (body->find("[]") != std::string::npos) {
    ForgetSession();
    return false;
  }
  const nlohmann::json rows = nlohmann::json::parse(*body, nullptr, /*allow_exceptions=*/false);
  if (!rows.is_array()) {
    engine().log().Error("Backend request {} failed: the reply is not a list of rows", path);
    return false;
  }
  // Read every row first: a reply with a broken row changes nothing.
  std::optional<int32_t> points;
  std::string token;
  for (const auto& row : rows) {
    const auto member = row.is_object() ? row.find(web_api::kPointsMember) : row.end();
    std::optional<int32_t> value;
    if (row.is_object() && member != row.end()) {
      if (member->is_number_integer()) {
        const auto wide = member->get<int64_t>();
        if (wide >= INT32_MIN && wide <= INT32_MAX) value = static_cast<int32_t>(wide);
      } else if (member->is_string()) {
        value = text::ParseInteger<int32_t>(member->get<std::string>(), text::IntegerForm::Padded);
      }
    }
    if (!value) {
      engine().log().Error("Backend request {} failed: a row has no integer \"Points\"", path);
      return false;
    }
    points = value;
    const auto sessionMember = row.find(web_api::kSessionMember);
    token = sessionMember != row.end() && sessionMember->is_string() ? sessionMember->get<std::string>()
                                                                      : std::string();
  }
  if (points) Account(engine()).MyPoints = *points;
  session = token.empty() ? BackendSession{} : BackendSession{username, token};
  return true;
}

void DatabaseManager::ForgetSession() { SessionOf(engine()) = {}; }

DatabaseManager::Session DatabaseManager::KeptSession(Engine& engine) {
  const BackendSession& kept = SessionOf(engine);
  return {kept.user, kept.token};
}

}  // namespace rumble
