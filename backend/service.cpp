#include "backend/service.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>
#include <semaphore>
#include <span>
#include <unordered_map>
#include <stdexcept>
#include <thread>

#include "backend/ad_server.h"
#include "backend/basic_auth.h"
#include "backend/postgres_storage.h"
#include "backend/rate_limit.h"
#include "backend/sessions.h"
#include "backend/sqlite_storage.h"
#include "backend/static_files.h"
#include "backend/text.h"
#include "protocol/web_api.h"
#include "base/text.h"

namespace rumble::backend {
namespace {

constexpr int kLeaderboardSize = 10;

int64_t SystemSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int64_t SystemMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

class BackendService::Impl {
 public:
  explicit Impl(BackendOptions options)
      : options_(std::move(options)),
        hashSlots_(std::max(1u, std::thread::hardware_concurrency())) {
    if (!options_.clock) options_.clock = SystemSeconds;
    if (!options_.clockMs) options_.clockMs = SystemMillis;
  }

  bool Open(std::string* error);
  bool Start(std::string* error);
  void Stop();
  std::string Exchange(std::string_view request) { return server_->Exchange(request); }
  int port() const { return port_; }
  std::string adsPublicKey() const { return ads_ ? ads_->publicKey() : std::string(); }

 private:
  void Route();
  bool Authorised(const HttpRequest& req, HttpReply& res);
  // A page of `corsOrigin` may call the API: what its browser asks before, and adds to each reply.
  bool FromAllowedOrigin(const HttpRequest& req) const;
  static void AnswerPreflight(HttpReply& res);
  // Request checks in front of the routes: false (with the reply set) refuses the request.
  bool WellFormed(const HttpRequest& req, HttpReply& res);
  bool MayRegisterRoom(const HttpRequest& req, HttpReply& res);
  // Counts `code` against `address`'s open rooms; false when the address has its share open.
  bool MayOpenRoom(const std::string& address, const std::string& code);
  void LogAccess(const HttpRequest& req, const HttpReply& res, std::chrono::steady_clock::time_point start);
  // Reads of a local database, which never wait for long: no hash, no write, no network.
  bool Quick(const HttpRequest& req) const;
  // Every request that passed the serving layer's checks: the checks in front of the routes,
  // the routes, the access log.
  void Serve(const HttpRequest& req, HttpReply& res);

  void GetTopPlayers(const HttpRequest& req, HttpReply& res);
  void GetRooms(const HttpRequest& req, HttpReply& res);
  void UpdateRoomPlayers(const HttpRequest& req, HttpReply& res);
  void InsertUser(const HttpRequest& req, HttpReply& res);
  void UpdatePoints(const HttpRequest& req, HttpReply& res);
  void InsertRoom(const HttpRequest& req, HttpReply& res);
  void CheckUser(const HttpRequest& req, HttpReply& res);

  std::optional<std::string> Hash(std::string_view password);
  bool Verify(std::string_view hash, std::string_view password);
  int64_t FreshSince() const { return options_.clock() - options_.roomTtlSeconds; }
  static void StorageFailed(HttpReply& res) { Reply(res, 500, "database error"); }
  static void RefusePoints(HttpReply& res, int status, std::string_view name,
                           int64_t points, const char* reason);

  BackendOptions options_;
  std::unique_ptr<BasicAuth> auth_;
  // argon2id takes tens of MiB per hash: hash no more passwords at once than there are
  // cores, however many request threads there are.
  std::counting_semaphore<1024> hashSlots_;
  std::unique_ptr<Storage> storage_;
  std::unique_ptr<HttpServer> server_;
  Router routes_;
  PerMinuteCap registrations_{options_.roomRegistrationsPerMinute};
  // The rooms each address registered that may still be open, oldest first.
  std::mutex openRoomsMutex_;
  std::unordered_map<std::string, std::vector<std::pair<std::string, int64_t>>> openRooms_;
  RefusalCounter refusedRegistrations_{"room registrations over the per-minute cap refused"};
  bool opened_ = false;
  std::unique_ptr<AdServer> ads_;
  std::unique_ptr<StaticFiles> web_;
  int port_ = 0;
};

bool BackendService::Impl::Open(std::string* error) {
  // Programmer errors throw rather than abort: inside a request the exception handler below
  // turns them into that request's 500, and the service serves the others on.
  if (error == nullptr) throw std::invalid_argument("BackendService::Start needs an error string");
  if (server_ != nullptr) throw std::logic_error("BackendService::Start called twice");
  std::string parseError;
  const auto credential = ParseCredential(options_.credential, &parseError);
  if (!credential) {
    *error = "no usable backend credential: " + parseError;
    return false;
  }
  // Each request thread opens its own connection, so the data must live in a shared file.
  if (options_.dbPath.empty() || options_.dbPath == ":memory:") {
    *error = "the backend needs a database file";
    return false;
  }
  if (options_.certFile.empty() != options_.keyFile.empty()) {
    *error = "HTTPS needs both a certificate and a key";
    return false;
  }
  if (!InitPasswords()) {
    *error = "libsodium cannot start";
    return false;
  }
  auth_ = std::make_unique<BasicAuth>(*credential);
  if (IsPostgresUrl(options_.dbPath)) storage_ = PostgresStorage::Open({options_.dbPath}, error);
  else storage_ = SqliteStorage::Open({options_.dbPath, 5000, options_.fullSync}, error);
  if (storage_ == nullptr) return false;
  if (auto expired = storage_->ExpireRooms(FreshSince()); expired.ok() && expired.value > 0) {
    spdlog::info("backend: {} stale rooms removed", expired.value);
  }
  {
    AdInventory inventory;
    if (!options_.adsDir.empty()) {
      auto loaded = AdInventory::Load(options_.adsDir, error);
      if (!loaded) return false;
      inventory = std::move(*loaded);
    }
    ads_ = std::make_unique<AdServer>(*storage_, std::move(inventory), options_.clockMs, options_.clock, options_.ads);
    if (!ads_->Start(error)) return false;
  }

  if (!options_.webDir.empty()) {
    web_ = StaticFiles::Open(options_.webDir, error);
    if (web_ == nullptr) return false;
  }
  SSL_CTX* tls = nullptr;
  if (!options_.certFile.empty()) {
    tls = HttpServer::LoadTls(options_.certFile, options_.keyFile, error);
    if (tls == nullptr) return false;
  }
  if (options_.threads > 0) options_.http.maxThreads = static_cast<size_t>(options_.threads);
  Route();
  server_ = std::make_unique<HttpServer>(
      options_.http, tls, [this](const HttpRequest& req, HttpReply& res) { Serve(req, res); },
      [this](const HttpRequest& req) { return Quick(req); });
  opened_ = true;
  return true;
}

bool BackendService::Impl::Start(std::string* error) {
  if (!Open(error)) return false;
  // A peer that hangs up while we write must not end the process (the default for
  // SIGPIPE), whether this runs in rumble-backend or inside the game.
  struct sigaction current {};
  if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
    std::signal(SIGPIPE, SIG_IGN);
  }
  port_ = server_->Listen(options_.bind, options_.port, error);
  if (port_ <= 0) {
    port_ = 0;
    server_.reset();
    return false;
  }
  spdlog::info("backend: serving on {}://{}:{} with up to {} request threads, database {}",
               options_.certFile.empty() ? "http" : "https", options_.bind, port_, server_->PoolLimit(),
               RedactedUrl(options_.dbPath));
  return true;
}

void BackendService::Impl::Stop() {
  if (server_ == nullptr) return;
  server_->Stop();
  server_.reset();
  ads_.reset();
  storage_.reset();
  spdlog::info("backend: stopped");
}

void BackendService::Impl::Route() {
  using Handler = void (Impl::*)(const HttpRequest&, HttpReply&);
  const std::pair<const char*, Handler> routes[] = {
      {web_api::kTopPlayersPath, &Impl::GetTopPlayers},
      {web_api::kRoomsPath, &Impl::GetRooms},
      {web_api::kRoomPlayersPath, &Impl::UpdateRoomPlayers},
      {web_api::kInsertUserPath, &Impl::InsertUser},
      {web_api::kUpdateScorePath, &Impl::UpdatePoints},
      {web_api::kInsertRoomPath, &Impl::InsertRoom},
      {web_api::kCheckUserPath, &Impl::CheckUser},
  };
  for (const auto& [path, handler] : routes) {
    routes_.Get(path, [this, handler = handler](const HttpRequest& req, HttpReply& res) { (this->*handler)(req, res); });
  }
  ads_->Route(routes_);
}

void BackendService::Impl::Serve(const HttpRequest& request, HttpReply& res) {
  const auto start = std::chrono::steady_clock::now();
  HttpRequest req = request;
  const bool cors = FromAllowedOrigin(req);
  const bool file = web_ != nullptr && (req.method == "GET" || req.method == "HEAD") && !routes_.Has(req.path);
  if (cors && req.method == "OPTIONS" && req.HasHeader("Access-Control-Request-Method")) {
    AnswerPreflight(res);
  } else if (file && !req.HasHeader("Transfer-Encoding") && req.Header("Content-Length").find_first_not_of('0') ==
                                                                std::string::npos) {
    // The web build is public, as any page is: no credential asked.
    if (!web_->Serve(req, res)) res.status = 404;
  } else if (WellFormed(req, res) && Authorised(req, res) && MayRegisterRoom(req, res) &&
             !routes_.Dispatch(req, res)) {
    res.status = 404;
  }
  if (cors) {
    res.headers.emplace("Access-Control-Allow-Origin", options_.corsOrigin == "*" ? "*" : req.Header("Origin"));
    res.headers.emplace("Vary", "Origin");
  }
  if (req.method == "HEAD") res.headOnly = true;
  if (options_.accessLog) LogAccess(req, res, start);
}

bool BackendService::Impl::Authorised(const HttpRequest& req, HttpReply& res) {
  if (auth_->Accepts(req.Header("Authorization"))) return true;
  res.headers.emplace("WWW-Authenticate", "Basic realm=\"rumble\", charset=\"UTF-8\"");
  Reply(res, 401, "unauthorised");
  return false;
}

bool BackendService::Impl::Quick(const HttpRequest& req) const {
  if (IsPostgresUrl(options_.dbPath)) return false;
  if (req.path == web_api::kTopPlayersPath || req.path == web_api::kRoomsPath || req.path == "/ads/key") return true;
  return req.path == web_api::kRoomPlayersPath && req.Param(web_api::kModeParam) == web_api::kModeCheck &&
         req.Param(web_api::kMapParam).empty();  // a map to record is a write
}

bool BackendService::Impl::FromAllowedOrigin(const HttpRequest& req) const {
  if (options_.corsOrigin.empty() || !req.HasHeader("Origin")) return false;
  return options_.corsOrigin == "*" || req.Header("Origin") == options_.corsOrigin;
}

void BackendService::Impl::AnswerPreflight(HttpReply& res) {
  // Every route is a GET with the credential in "Authorization"; a browser may keep this
  // answer for ten minutes.
  res.status = 204;
  res.headers.emplace("Access-Control-Allow-Methods", "GET");
  res.headers.emplace("Access-Control-Allow-Headers", "Authorization");
  res.headers.emplace("Access-Control-Max-Age", "600");
}

bool BackendService::Impl::WellFormed(const HttpRequest& req, HttpReply& res) {
  // Every route is a GET, and the body of a GET is never read: it would be taken for
  // the next request on the connection, which a proxy in front never saw.
  if (req.method != "GET" || req.HasHeader("Transfer-Encoding") ||
      (req.HasHeader("Content-Length") && req.Header("Content-Length") != "0")) {
    res.closeAfter = true;
    Reply(res, req.method == "GET" ? 400 : 405,
          req.method == "GET" ? "a GET request carries no body" : "only GET requests are served");
    if (req.method != "GET") res.headers.emplace("Allow", "GET");
    return false;
  }
  // Readers differ on "name=a=b" (one keeps "a=b", another "b"), so a proxy in front may
  // see another value than ours: an escaped "=" is the only one a value may hold.
  const auto query = req.target.find('?');
  if (query != std::string::npos) {
    std::string_view rest(req.target);
    rest.remove_prefix(query + 1);
    while (!rest.empty()) {
      const auto end = rest.find('&');
      const std::string_view pair = rest.substr(0, end);
      const auto first = pair.find('=');
      if (first != std::string_view::npos && pair.find('=', first + 1) != std::string_view::npos) {
        Reply(res, 400, "a query value holds a raw \"=\"; escape it as %3D");
        return false;
      }
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  return true;
}

bool BackendService::Impl::MayRegisterRoom(const HttpRequest& req, HttpReply& res) {
  if (req.path != web_api::kInsertRoomPath) return true;
  // Every caller shares the one credential, so the count is per address under it.
  if (registrations_.Take(req.remoteAddress, options_.clock())) return true;
  refusedRegistrations_.Count();
  res.headers.emplace("Retry-After", "60");
  Reply(res, 429, "too many rooms registered from this address; try again in a minute");
  return false;
}

bool BackendService::Impl::MayOpenRoom(const std::string& address, const std::string& code) {
  const int64_t freshSince = FreshSince();
  std::lock_guard lock(openRoomsMutex_);
  // Past the time-to-live a room nobody counted is gone, and one still counted has players:
  // either way its address may open another. The whole table is swept now and then, so
  // addresses that registered once and left take no memory.
  if (openRooms_.size() > 4096) {
    for (auto it = openRooms_.begin(); it != openRooms_.end();) {
      std::erase_if(it->second, [&](const auto& room) { return room.second < freshSince; });
      it = it->second.empty() ? openRooms_.erase(it) : std::next(it);
    }
  }
  auto& mine = openRooms_[address];
  std::erase_if(mine, [&](const auto& room) { return room.second < freshSince || room.first == code; });
  if (mine.size() >= static_cast<size_t>(options_.openRoomsPerAddress)) {
    // Before refusing, forget the rooms that have gone since.
    const auto open = storage_->OpenRooms(freshSince);
    if (open.ok()) {
      std::erase_if(mine, [&](const auto& room) {
        return std::none_of(open.value.begin(), open.value.end(), [&](const RoomRow& row) { return row.code == room.first; });
      });
    }
    if (mine.size() >= static_cast<size_t>(options_.openRoomsPerAddress)) return false;
  }
  mine.emplace_back(code, options_.clock());
  return true;
}

void BackendService::Impl::LogAccess(const HttpRequest& req, const HttpReply& res,
                                     std::chrono::steady_clock::time_point start) {
  const auto elapsed =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  spdlog::info("access: {} \"{} {}\" {} {} {:.2f}ms", req.remoteAddress, req.method,
               RedactTarget(req.target), res.status, res.body.size(), elapsed);
}

std::optional<std::string> BackendService::Impl::Hash(std::string_view password) {
  hashSlots_.acquire();
  auto hash = HashPassword(password, options_.passwordCost);
  hashSlots_.release();
  return hash;
}

bool BackendService::Impl::Verify(std::string_view hash, std::string_view password) {
  hashSlots_.acquire();
  const bool match = VerifyPassword(hash, password);
  hashSlots_.release();
  return match;
}

void BackendService::Impl::GetTopPlayers(const HttpRequest&, HttpReply& res) {
  const auto top = storage_->TopUsers(kLeaderboardSize);
  if (!top.ok()) return StorageFailed(res);
  auto rows = nlohmann::json::array();
  for (const auto& row : top.value) rows.push_back({{web_api::kPlayerNameMember, row.name}, {web_api::kPointsMember, row.points}});
  Reply(res, 200, Json(rows), kJsonType);
}

void BackendService::Impl::GetRooms(const HttpRequest&, HttpReply& res) {
  const auto rooms = storage_->OpenRooms(FreshSince());
  if (!rooms.ok()) return StorageFailed(res);
  // The game lists only rooms with players, so those come first (the newest of them), then
  // the newest empty ones, in the storage's order: registrations that nobody joins, however
  // many, cannot push the rooms people play in off the list.
  const auto& all = rooms.value;
  std::vector<bool> listed(all.size(), false);
  size_t left = options_.maxListedRooms;
  for (const bool withPlayers : {true, false}) {
    for (size_t i = all.size(); i-- > 0 && left > 0;) {
      if (!listed[i] && (all[i].players > 0) == withPlayers) {
        listed[i] = true;
        --left;
      }
    }
  }
  auto rows = nlohmann::json::array();
  for (size_t i = 0; i < all.size(); ++i) {
    if (!listed[i]) continue;
    nlohmann::json row{{web_api::kCodeMember, all[i].code}, {web_api::kPlayersMember, all[i].players}};
    if (!all[i].map.empty()) row[web_api::kMapMember] = all[i].map;  // a room whose master has not told it has none
    rows.push_back(std::move(row));
  }
  Reply(res, 200, Json(rows), kJsonType);
}

void BackendService::Impl::UpdateRoomPlayers(const HttpRequest& req,
                                             HttpReply& res) {
  const std::string mode = req.Param(web_api::kModeParam);
  int delta;
  if (mode == web_api::kModeIncrease) {
    delta = 1;
  } else if (mode == web_api::kModeDecrease) {
    delta = -1;
  } else if (mode == web_api::kModeCheck) {
    delta = 0;
  } else {
    return Reply(res, 400, "mode must be increase, decrease or Check");
  }
  // A code that could not have been registered is no room, on every storage.
  const std::string code = req.Param(web_api::kCodeParam);
  if (!IsStorableName(code)) return Reply(res, 404, "no such room");
  // With a map, the room's master tells what the room plays on, for the room list.
  const std::string map = req.Param(web_api::kMapParam);
  const bool withMap = !map.empty();
  if (withMap && !IsStorableName(map)) {
    return Reply(res, 400, "a map name is at most 64 bytes of UTF-8 text without control characters");
  }
  const auto count = storage_->CountPlayers(code, delta, options_.clock(), FreshSince());
  if (count.status == StoreStatus::NotFound) return Reply(res, 404, "no such room");
  if (!count.ok()) return StorageFailed(res);
  if (withMap && storage_->SetRoomMap(code, map, FreshSince()) == StoreStatus::Failed) return StorageFailed(res);
  Reply(res, 200, std::to_string(count.value));
}

void BackendService::Impl::InsertUser(const HttpRequest& req, HttpReply& res) {
  const std::string username = req.Param(web_api::kUsernameParam);
  const std::string password = req.Param(web_api::kPasswordParam);
  if (username.empty() || password.empty()) {
    return Reply(res, 400, "a user name and a password are required");
  }
  if (!text::IsValidUtf8(username)) return Reply(res, 400, "the user name is not UTF-8 text");
  if (HasControlCharacter(username)) return Reply(res, 400, "the user name holds a control character");
  if (username.size() > kMaxNameBytes) return Reply(res, 400, "the user name is longer than 64 bytes");
  // Refuse a taken name before paying for a hash; the insert below still settles races.
  const auto existing = storage_->FindUser(username);
  if (existing.ok()) return Reply(res, 409, "Username is already in use");
  if (existing.status != StoreStatus::NotFound) return StorageFailed(res);
  const auto hash = Hash(password);
  if (!hash) {
    spdlog::error("backend: cannot hash a password (out of memory?)");
    return Reply(res, 500, "cannot hash the password");
  }
  const StoreStatus created = storage_->CreateUser(username, *hash);
  if (created == StoreStatus::Conflict) return Reply(res, 409, "Username is already in use");
  if (created != StoreStatus::Ok) return StorageFailed(res);
  Reply(res, 200, "successful");
}

void BackendService::Impl::RefusePoints(HttpReply& res, int status,
                                        std::string_view name, int64_t points,
                                        const char* reason) {
  // Never the session: a refused token may still be someone's live one.
  spdlog::warn("backend: points change {:+} for \"{}\" refused: {}", points, Printable(name),
               reason);
  Reply(res, status, reason);
}

void BackendService::Impl::UpdatePoints(const HttpRequest& req, HttpReply& res) {
  const auto points = text::ParseInteger<int64_t>(req.Param(web_api::kPointsParam), text::IntegerForm::Padded);
  if (!points) return Reply(res, 400, "points must be a decimal integer");
  const std::string name = req.Param(web_api::kNameParam);
  if (!IsStorableName(name)) return Reply(res, 404, "no such user");
  if (*points == 0) {
    // Adding nothing reads the total, as the account screen does for anyone.
    const auto total = storage_->AddPoints(name, 0);
    if (total.status == StoreStatus::NotFound) return Reply(res, 404, "no such user");
    if (!total.ok()) return StorageFailed(res);
    return Reply(res, 200, std::to_string(total.value));
  }
  // The credential ships with every game, so it cannot tell who may change a total: only a
  // session from the user's own login can, and only by one win at a time.
  const std::string session = req.Param(web_api::kSessionParam);
  if (session.empty()) {
    return RefusePoints(res, 403, name, *points, "a points change needs the user's session");
  }
  if (*points != options_.winPoints) {
    return RefusePoints(res, 403, name, *points, "only the points of one win can be added");
  }
  const auto total = storage_->AwardPoints(name, SessionTokenHash(session), *points,
                                           options_.clock(), options_.awardIntervalSeconds);
  switch (total.status) {
    case StoreStatus::Ok:
      return Reply(res, 200, std::to_string(total.value));
    case StoreStatus::Denied:
      return RefusePoints(res, 403, name, *points, "the session is not this user's or has expired");
    case StoreStatus::TooSoon:
      return RefusePoints(res, 429, name, *points, "this user was credited for a win moments ago");
    case StoreStatus::OutOfRange:
      return RefusePoints(res, 400, name, *points, "the points total would leave the 32-bit range");
    default:
      return StorageFailed(res);
  }
}

void BackendService::Impl::InsertRoom(const HttpRequest& req, HttpReply& res) {
  const std::string code = req.Param(web_api::kRoomPasswordParam);
  if (code.empty()) return Reply(res, 400, "a room code is required");
  if (!text::IsValidUtf8(code)) return Reply(res, 400, "the room code is not UTF-8 text");
  if (HasControlCharacter(code)) return Reply(res, 400, "the room code holds a control character");
  if (code.size() > kMaxNameBytes) return Reply(res, 400, "the room code is longer than 64 bytes");
  // Registration is rare next to counting and listing: the time to sweep out stale rooms.
  storage_->ExpireRooms(FreshSince());
  if (!MayOpenRoom(req.remoteAddress, code)) {
    refusedRegistrations_.Count();
    return Reply(res, 429, "too many open rooms registered from this address");
  }
  if (storage_->RegisterRoom(code, options_.clock()) != StoreStatus::Ok) return StorageFailed(res);
  Reply(res, 200, "successful");
}

void BackendService::Impl::CheckUser(const HttpRequest& req, HttpReply& res) {
  const std::string username = req.Param(web_api::kUsernameParam);
  const std::string password = req.Param(web_api::kPasswordParam);
  if (!IsStorableName(username)) return Reply(res, 200, "[]", kJsonType);  // no account can have it
  const auto user = storage_->FindUser(username);
  if (user.status == StoreStatus::NotFound) return Reply(res, 200, "[]", kJsonType);
  if (!user.ok()) return StorageFailed(res);
  if (!Verify(user.value.passwordHash, password)) return Reply(res, 200, "[]", kJsonType);
  if (NeedsRehash(user.value.passwordHash, options_.passwordCost)) {
    if (const auto hash = Hash(password)) storage_->SetPasswordHash(username, *hash);
  }
  // The session is what lets this user's game credit its wins; the token goes to the client
  // once, here, and the backend keeps only its hash.
  const std::string session = NewSessionToken();
  const int64_t now = options_.clock();
  const StoreStatus started = storage_->CreateSession(username, SessionTokenHash(session),
                                                      now + options_.sessionTtlSeconds, now);
  if (started == StoreStatus::NotFound) return Reply(res, 200, "[]", kJsonType);  // just removed
  if (started != StoreStatus::Ok) return StorageFailed(res);
  // Only the points and the session (hex digits): the client takes any "[]" in the reply
  // for a refusal, so the reply must not echo the user name, which may contain those two
  // characters.
  auto rows = nlohmann::json::array();
  rows.push_back({{web_api::kPointsMember, user.value.points}, {web_api::kSessionMember, session}});
  Reply(res, 200, Json(rows), kJsonType);
}

BackendService::BackendService(BackendOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

BackendService::~BackendService() { impl_->Stop(); }

bool BackendService::Start(std::string* error) { return impl_->Start(error); }

void BackendService::Stop() { impl_->Stop(); }

int BackendService::Port() const { return impl_->port(); }

bool BackendService::Open(std::string* error) { return impl_->Open(error); }

std::string BackendService::Exchange(std::string_view request) { return impl_->Exchange(request); }

std::string BackendService::AdsPublicKey() const { return impl_->adsPublicKey(); }

}  // namespace rumble::backend
