/*
 * Turns the game's backend requests into HTTP GETs and their replies into plain values. The
 * waiting methods go through Request; the callback forms go through Send, which either calls
 * Request in the same frame or puts the GET on the engine's BackendQueue. Both routes judge the
 * result with ReplyBody and share the helpers that read integers and logins, so both forms of a
 * request give the same value. Endpoint, login session and account points are engine globals,
 * shared by every DatabaseManager of that engine. SetBackend has to come before Awake, and a login
 * before a points change that is to carry a session.
 */
#include "online/database_manager.h"


#include <nlohmann/json.hpp>

#include "base/text.h"
#include "online/account.h"
#include "online/backend_endpoint.h"
#include "platform/core/engine.h"
#include "platform/http/http_client.h"
#include "platform/http/request_queue.h"
#include "protocol/web_api.h"

namespace rumble {

namespace {

constexpr char kTakenName[] = "Username is already in use";

// The session of the engine's last login. Never written to disk: a saved login logs in
// again at each start and gets a fresh one.
struct BackendSession {
  // Kept beside the token so that CheckUser and PointsQuery can tell whose session it is.
  std::string user;
  std::string token;
};

BackendSession& SessionOf(Engine& engine) { return engine.Globals<BackendSession>(); }

// The requests of an engine whose backend runs in the background: sent in order on a worker,
// their replies handed over in the engine's network dispatch of a later frame.
class BackendQueue : public EngineService {
 public:
  explicit BackendQueue(std::chrono::milliseconds drainLimit) : queue(drainLimit) {}
  void Dispatch(Engine&) override { queue.Poll(); }
  http::RequestQueue queue;
};

// The body of a reply, or nullopt after logging why the request failed. The path alone goes
// to the log: query values carry user names and passwords.
std::optional<std::string> ReplyBody(Engine& engine, std::string_view path, const http::HttpResult& result,
                                     bool missingIsNormal) {
  // Tested first because without a reply there is no status to judge, only the transport's error
  // text.
  if (!result.replied()) {
    engine.log().Error("Backend request {} failed: {}", path, result.error);
    return std::nullopt;
  }
  // Has to stand before the general test below, which would log this 404 as an error. The caller
  // still gets nullopt, so reading the points of a new player ends as -1, just without an error in
  // the log.
  if (result.status == 404 && missingIsNormal) {
    engine.log().Info("Backend request {}: the backend keeps no points under this name yet ({} {})", path,
                      result.status, result.reason);
    return std::nullopt;
  }
  if (result.status >= 400) {
    engine.log().Error("Backend request {} failed: {} {}", path, result.status, result.reason);
    return std::nullopt;
  }
  // An empty body is still a value here and not nullopt, which is how InsertUser tells success
  // from failure without reading the text.
  return result.body;
}

// An integer reply, or nullopt after logging that it is not one.
std::optional<int32_t> IntegerReply(Engine& engine, std::string_view path, const std::optional<std::string>& body) {
  // ReplyBody has already logged why there is no body, so nothing is logged a second time.
  if (!body) return std::nullopt;
  std::optional<int32_t> value = text::ParseInteger<int32_t>(*body, text::IntegerForm::Padded);
  if (!value) engine.log().Error("Backend request {} failed: the reply is not an integer", path);
  return value;
}

// Shared by both forms of UpdateRoomPlayers. The menu is hidden only once a valid count has come;
// a failure leaves it up and gives -1. The Ref is looked up here, when the reply is handled,
// because the menu may be gone by then.
int32_t RoomPlayersReply(Engine& engine, const std::optional<std::string>& body, const Ref<GameObject>& buttonsMenu) {
  const std::optional<int32_t> count = IntegerReply(engine, web_api::kRoomPlayersPath, body);
  if (!count) return -1;
  if (GameObject* buttons = buttonsMenu.get()) buttons->SetActive(false);
  return *count;
}

// A login's reply: true when the backend accepted it; then the account's points and the
// session are the reply's. A refusal forgets the session.
bool LoginReply(Engine& engine, const std::string& username, const std::optional<std::string>& body) {
  const char* path = web_api::kCheckUserPath;
  BackendSession& session = SessionOf(engine);
  // No body means the request itself failed, which says nothing about the login, so the kept
  // session stays as it is.
  if (!body) return false;
  if (body->find("[]") != std::string::npos) {
    session = {};
    return false;
  }
  // With exceptions off, malformed text parses to a discarded value, which is not an array either,
  // so the test below catches both broken JSON and JSON of another shape.
  const nlohmann::json rows = nlohmann::json::parse(*body, nullptr, /*allow_exceptions=*/false);
  if (!rows.is_array()) {
    engine.log().Error("Backend request {} failed: the reply is not a list of rows", path);
    return false;
  }
  // Read every row first: a reply with a broken row changes nothing.
  std::optional<int32_t> points;
  std::string token;
  // Each row overwrites points and token, so the last row decides: rows with 5 and then 7 points
  // leave 7.
  for (const auto& row : rows) {
    // A row that is not an object has no members to search; it gets the end iterator, leaves
    // `value` empty and fails the whole reply below.
    const auto member = row.is_object() ? row.find(web_api::kPointsMember) : row.end();
    std::optional<int32_t> value;
    if (row.is_object() && member != row.end()) {
      if (member->is_number_integer()) {
        // Read wide and then checked, so that 3000000000, which is above the int32 limit of
        // 2147483647, is rejected instead of being cut down to a wrong number.
        const auto wide = member->get<int64_t>();
        if (wide >= INT32_MIN && wide <= INT32_MAX) value = static_cast<int32_t>(wide);
      } else if (member->is_string()) {
        value = text::ParseInteger<int32_t>(member->get<std::string>(), text::IntegerForm::Padded);
      }
    }
    if (!value) {
      engine.log().Error("Backend request {} failed: a row has no integer \"Points\"", path);
      return false;
    }
    points = value;
    const auto sessionMember = row.find(web_api::kSessionMember);
    token = sessionMember != row.end() && sessionMember->is_string() ? sessionMember->get<std::string>()
                                                                      : std::string();
  }
  if (points) Account(engine).MyPoints = *points;
  // A reply without a token still counts as an accepted login, but the user name is not kept
  // alone: either both fields are set or both are empty.
  session = token.empty() ? BackendSession{} : BackendSession{username, token};
  return true;
}

}  // namespace

const BackendEndpoint& BackendOf(Engine& engine) { return engine.Globals<BackendEndpoint>(); }

void SetBackend(Engine& engine, BackendEndpoint endpoint) {
  // The queue is made once per engine; a second call that asks for background requests finds the
  // service and reuses it.
  if (endpoint.background && !engine.service<BackendQueue>()) {
    // Closing the game waits at most one time-out for the requests still on their way.
    engine.AddService(std::make_unique<BackendQueue>(endpoint.timeout));
  }
  engine.Globals<BackendEndpoint>() = std::move(endpoint);
}

size_t BackendRequestsOutstanding(Engine& engine) {
  const BackendQueue* queue = engine.service<BackendQueue>();
  return queue ? queue->queue.Outstanding() : 0;
}

// Each setting falls back on its own: a component with its own url and a timeout of 0 keeps the
// url and takes the endpoint's timeout, 3000 ms by default. The values are copied, so a later
// SetBackend does not reach a component that is already awake.
void DatabaseManager::Awake() {
  const BackendEndpoint& endpoint = BackendOf(engine());
  if (url.empty()) url = endpoint.url;
  if (backendCredential.empty()) backendCredential = endpoint.credential;
  if (timeout.count() <= 0) timeout = endpoint.timeout;
}

// Holds up the calling thread until the reply or the time-out. Every failure has been logged by
// the time nullopt comes back, so callers only choose their fallback value.
std::optional<std::string> DatabaseManager::Request(std::string_view path, const Query& query, Missing missing) {
  if (url.empty()) {
    engine().log().Error("Backend request {} failed: no backend address is configured", path);
    return std::nullopt;
  }
  const http::HttpResult result = http::HttpGet(url + web_api::RequestTarget(path, query),
                                                {{"Authorization", web_api::BasicAuthorization(backendCredential)}}, timeout);
  return ReplyBody(engine(), path, result, missing == Missing::Normal);
}

void DatabaseManager::Send(std::string_view path, const Query& query, Reply then, Missing missing) {
  BackendQueue* background = engine().service<BackendQueue>();
  // An empty url takes the waiting route even when there is a queue, since Request then logs and
  // returns without touching the network. `then` therefore runs before Send returns in that case,
  // and a caller must have its state ready before it calls.
  if (!background || url.empty()) {
    std::optional<std::string> body = Request(path, query, missing);
    if (then) then(std::move(body));
    return;
  }
  // The callback holds the engine and not `this`, because the component may be destroyed before
  // the reply comes. The path is copied into a string for the same reason: the view's text need
  // not outlive this call.
  Engine* e = &engine();
  background->queue.Get(url + web_api::RequestTarget(path, query),
                        {{"Authorization", web_api::BasicAuthorization(backendCredential)}}, timeout,
                        [e, path = std::string(path), then = std::move(then), missing](http::HttpResult result) {
                          std::optional<std::string> body = ReplyBody(*e, path, result, missing == Missing::Normal);
                          if (then) then(std::move(body));
                        });
}

std::string DatabaseManager::GetTopPlayers() { return Request(web_api::kTopPlayersPath, {}).value_or(""); }

std::string DatabaseManager::GetRooms() { return Request(web_api::kRoomsPath, {}).value_or(""); }

int32_t DatabaseManager::UpdateRoomPlayers(const std::string& code, const std::string& mode) {
  return RoomPlayersReply(engine(), Request(web_api::kRoomPlayersPath, {{web_api::kCodeParam, code}, {web_api::kModeParam, mode}}),
                          ButtonsMenu);
}

std::string DatabaseManager::InsertUser(const std::string& username, const std::string& password) {
  // Only success or failure counts; the text of the reply is not read.
  if (!Request(web_api::kInsertUserPath,
               {{web_api::kUsernameParam, username}, {web_api::kPasswordParam, password}})) {
    return kTakenName;
  }
  return "successful";
}

DatabaseManager::Query DatabaseManager::PointsQuery(const std::string& name, const std::string& points) {
  Query query = {{web_api::kNameParam, name}, {web_api::kPointsParam, points}};
  const BackendSession& session = SessionOf(engine());
  // After a login as "ann", a change of "5" for "ann" carries the token, while "0" for "ann" or
  // "5" for "bob" goes without it. The comparison is on the text, so only exactly "0" is treated
  // as a read.
  if (points != "0" && !session.token.empty() && session.user == name) {
    query.emplace_back(web_api::kSessionParam, session.token);
  }
  return query;
}

int32_t DatabaseManager::UpdatePoints(const std::string& name, const std::string& points) {
  const char* path = web_api::kUpdateScorePath;
  // Only a read may find no points under the name; a 404 to a change is logged as an error. Both
  // give -1.
  const Missing missing = points == "0" ? Missing::Normal : Missing::Error;
  return IntegerReply(engine(), path, Request(path, PointsQuery(name, points), missing)).value_or(-1);
}

// Send accepts the empty callback and skips it; a failure is still logged.
void DatabaseManager::InsertRoom(const std::string& RoomPassword) {
  Send(web_api::kInsertRoomPath, {{web_api::kRoomPasswordParam, RoomPassword}}, {});
}

// Uses the same path as UpdateRoomPlayers but not its reply handling, so ButtonsMenu is left alone
// and the count is ignored.
void DatabaseManager::ReportRoomMap(const std::string& code, const std::string& map) {
  Send(web_api::kRoomPlayersPath,
       {{web_api::kCodeParam, code}, {web_api::kModeParam, web_api::kModeCheck}, {web_api::kMapParam, map}}, {});
}

bool DatabaseManager::CheckUser(const std::string& username, const std::string& password) {
  // Another user's session must not outlive the switch, whatever the outcome; the same
  // user's survives a network failure (the menu logs in again after every match).
  if (SessionOf(engine()).user != username) ForgetSession();
  return LoginReply(engine(), username,
                    Request(web_api::kCheckUserPath, {{web_api::kUsernameParam, username}, {web_api::kPasswordParam, password}}));
}

void DatabaseManager::ForgetSession() { SessionOf(engine()) = {}; }

// Returns copies, so a later login or logout does not change what the caller holds.
DatabaseManager::Session DatabaseManager::KeptSession(Engine& engine) {
  const BackendSession& kept = SessionOf(engine);
  return {kept.user, kept.token};
}

void DatabaseManager::GetTopPlayers(std::function<void(std::string)> done) {
  Send(web_api::kTopPlayersPath, {}, [done = std::move(done)](std::optional<std::string> body) {
    if (done) done(body.value_or(""));
  });
}

void DatabaseManager::GetRooms(std::function<void(std::string)> done) {
  Send(web_api::kRoomsPath, {}, [done = std::move(done)](std::optional<std::string> body) {
    if (done) done(body.value_or(""));
  });
}

void DatabaseManager::UpdateRoomPlayers(const std::string& code, const std::string& mode,
                                        std::function<void(int32_t)> done) {
  // The Ref to the menu is copied into the callback, so the menu can still be hidden when this
  // component is gone before the reply.
  Engine* e = &engine();
  Send(web_api::kRoomPlayersPath, {{web_api::kCodeParam, code}, {web_api::kModeParam, mode}},
       [e, buttons = ButtonsMenu, done = std::move(done)](std::optional<std::string> body) {
         const int32_t count = RoomPlayersReply(*e, body, buttons);
         if (done) done(count);
       });
}

void DatabaseManager::InsertUser(const std::string& username, const std::string& password,
                                 std::function<void(std::string)> done) {
  Send(web_api::kInsertUserPath, {{web_api::kUsernameParam, username}, {web_api::kPasswordParam, password}},
       [done = std::move(done)](std::optional<std::string> body) {
         if (done) done(body ? "successful" : kTakenName);
       });
}

void DatabaseManager::UpdatePoints(const std::string& name, const std::string& points,
                                   std::function<void(int32_t)> done) {
  Engine* e = &engine();
  const Missing missing = points == "0" ? Missing::Normal : Missing::Error;
  // The query is built now, so it carries the session held at the time of asking; a logout before
  // the reply does not alter it.
  Send(web_api::kUpdateScorePath, PointsQuery(name, points),
       [e, done = std::move(done)](std::optional<std::string> body) {
         const int32_t total = IntegerReply(*e, web_api::kUpdateScorePath, body).value_or(-1);
         if (done) done(total);
       },
       missing);
}

void DatabaseManager::CheckUser(const std::string& username, const std::string& password,
                                std::function<void(bool)> done) {
  // Dropped when the login is asked for, not when it is answered: until the reply of another
  // user's login comes, points changes go out without a session.
  if (SessionOf(engine()).user != username) ForgetSession();
  Engine* e = &engine();
  Send(web_api::kCheckUserPath, {{web_api::kUsernameParam, username}, {web_api::kPasswordParam, password}},
       [e, username, done = std::move(done)](std::optional<std::string> body) {
         // Runs before `done`, so the callback already finds the new points in Account and the new
         // session in KeptSession.
         const bool accepted = LoginReply(*e, username, body);
         if (done) done(accepted);
       });
}

}  // namespace rumble
