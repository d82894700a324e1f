/*
 * Keeps accounts, login sessions, open rooms and ad records in PostgreSQL through libpq. Open
 * makes the first connection, brings the schema up to date on it and puts it in a pool guarded by
 * one mutex. An operation packs its arguments into Params, turns away unusable text before using
 * the database, borrows a connection as a Lease from Take, and maps the result to a StoreStatus;
 * the Lease hands the connection back on every return path. Races between threads or backend
 * processes are settled by single SQL statements or a transaction, not by locks held in this
 * program.
 */
#include "backend/postgres_storage.h"

#include <libpq-fe.h>
#include <spdlog/spdlog.h>

#include <charconv>
#include <cstdlib>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>

#include "base/text.h"

namespace rumble::backend {
namespace {

// Each step moves the schema one version up; index i takes version i to i + 1.
// Never edit a step that has shipped: add the next one. Names compare byte for byte ("C").
const char* const kMigrations[] = {
    // 0 -> 1: accounts and rooms.
    "CREATE TABLE users ("
    "  id BIGSERIAL PRIMARY KEY,"
    "  name TEXT COLLATE \"C\" NOT NULL UNIQUE,"
    "  password_hash TEXT NOT NULL,"
    "  points BIGINT NOT NULL DEFAULT 0,"
    "  created_at BIGINT NOT NULL DEFAULT (extract(epoch FROM now())::bigint));"
    "CREATE INDEX users_by_points ON users (points DESC, id);"
    "CREATE TABLE rooms ("
    "  id BIGSERIAL PRIMARY KEY,"
    "  code TEXT COLLATE \"C\" NOT NULL UNIQUE,"
    "  players BIGINT NOT NULL DEFAULT 0 CHECK (players >= 0),"
    "  registered_at BIGINT NOT NULL,"
    "  counted_at BIGINT NOT NULL);"
    "CREATE INDEX rooms_by_counted ON rooms (counted_at);",
    // 1 -> 2: the ad server's counts, served videos and signing key.
    "CREATE TABLE ad_counts ("
    "  unit TEXT COLLATE \"C\" NOT NULL,"
    "  day BIGINT NOT NULL,"
    "  banner_impressions BIGINT NOT NULL DEFAULT 0,"
    "  video_impressions BIGINT NOT NULL DEFAULT 0,"
    "  completed_views BIGINT NOT NULL DEFAULT 0,"
    "  rewards BIGINT NOT NULL DEFAULT 0,"
    "  PRIMARY KEY (unit, day));"
    "CREATE TABLE ad_views ("
    "  id TEXT COLLATE \"C\" PRIMARY KEY,"
    "  unit TEXT NOT NULL,"
    "  user_name TEXT NOT NULL,"
    "  creative TEXT NOT NULL,"
    "  served_at_ms BIGINT NOT NULL,"
    "  watch_ms BIGINT NOT NULL,"
    "  reward_amount DOUBLE PRECISION NOT NULL,"
    "  reward_type TEXT NOT NULL,"
    "  rewarded_at_ms BIGINT);"
    "CREATE TABLE ad_key ("
    "  id INTEGER PRIMARY KEY CHECK (id = 1),"
    "  secret TEXT NOT NULL);",
    // 2 -> 3: login sessions, and when each user was last credited for a win.
    "ALTER TABLE users ADD COLUMN last_award_at BIGINT;"
    "CREATE TABLE sessions ("
    "  token_hash TEXT COLLATE \"C\" PRIMARY KEY,"
    "  user_id BIGINT NOT NULL REFERENCES users (id) ON DELETE CASCADE,"
    "  expires_at BIGINT NOT NULL);"
    "CREATE INDEX sessions_by_user ON sessions (user_id, expires_at);"
    "CREATE INDEX sessions_by_expiry ON sessions (expires_at);",
    // 3 -> 4: served videos are swept once their claim window has passed.
    "CREATE INDEX ad_views_by_time ON ad_views (served_at_ms);",
    // 4 -> 5: the map each open room plays on, for the room list.
    "ALTER TABLE rooms ADD COLUMN map TEXT NOT NULL DEFAULT '';",
};
// Ties the list to the declared version: adding a step without raising kSchemaVersion, or the
// reverse, does not compile. Migrate relies on this to index kMigrations up to kSchemaVersion - 1
// without running off the end.
static_assert(std::size(kMigrations) == PostgresStorage::kSchemaVersion);

// Any number will do, as long as it is the same in every backend process.
constexpr const char* kMigrationLock = "SELECT pg_advisory_xact_lock(7265636)";

// Totals stay within 32 bits although the column is BIGINT. The UPDATE statements in AddPoints and
// AwardPoints spell out the same two bounds as literals, so a change here must be made there too.
constexpr int64_t kMaxPoints = std::numeric_limits<int32_t>::max();
constexpr int64_t kMinPoints = std::numeric_limits<int32_t>::min();

using Result = std::unique_ptr<PGresult, void (*)(PGresult*)>;

// A query with text parameters. Text holding a NUL byte cannot be a PostgreSQL text value, and
// bytes that are no UTF-8 a UTF-8 database refuses; neither names anything stored, since the
// backend stores only checked UTF-8 names and codes.
struct Params {
  // In order of use: the first value added becomes $1, the second $2, and so on.
  std::vector<std::string> values;
  // Goes false on the first unusable text and stays false. Callers test it before running the
  // query and choose the status that suits them, often NotFound or Denied rather than Failed.
  bool valid = true;
  Params& Text(std::string_view s) {
    // The value is added even when it is refused, so the numbering of later parameters does not
    // shift. The NUL test matters because Run passes C strings, which would end at the first NUL
    // and match a shorter name.
    if (s.find('\0') != std::string_view::npos || !text::IsValidUtf8(s)) valid = false;
    values.emplace_back(s);
    return *this;
  }
  Params& Int(int64_t v) {
    values.push_back(std::to_string(v));
    return *this;
  }
  Params& Real(double v) {
    // The shortest round-trip form of a double is at most 24 characters, so 64 is ample. Should
    // the conversion fail, an empty string is sent.
    char text[64];
    auto [end, ec] = std::to_chars(text, text + sizeof text, v);  // shortest form that reads back the same
    values.emplace_back(text, ec == std::errc() ? end : text);
    return *this;
  }
};

// Runs one query and owns its result, which PQclear frees when the Result goes. The result may be
// null, for instance when libpq runs out of memory, so test it with Is before reading any value.
Result Run(PGconn* c, const char* sql, const Params& params = {}) {
  // Without parameters a text may hold several statements (the migrations do).
  if (params.values.empty()) return {PQexec(c, sql), PQclear};
  // These pointers lead into params.values, which outlives the call, so no text is copied.
  std::vector<const char*> values;
  for (const auto& v : params.values) values.push_back(v.c_str());
  // The null types let the server infer each parameter's type from the SQL, which is why some
  // statements cast with ::bigint. Lengths are not needed for text parameters, and the final 0
  // asks for text results, which IntAt and RealAt parse. PQexecParams takes a single statement
  // only.
  return {PQexecParams(c, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0),
          PQclear};
}

// The status to expect depends on the SQL: PGRES_TUPLES_OK for SELECT and anything with RETURNING,
// even when no row comes back, and PGRES_COMMAND_OK for the rest.
bool Is(const Result& r, ExecStatusType status) { return r && PQresultStatus(r.get()) == status; }

// Gives 0 when the text does not start with a number. A NULL reads as empty text and so also gives
// 0; use NullAt where the difference matters.
int64_t IntAt(const Result& r, int row, int column) {
  int64_t v = 0;
  const char* text = PQgetvalue(r.get(), row, column);
  std::from_chars(text, text + PQgetlength(r.get(), row, column), v);
  return v;
}

double RealAt(const Result& r, int row, int column) {
  return std::strtod(PQgetvalue(r.get(), row, column), nullptr);
}

// PQgetvalue returns an empty string for NULL, so this is the way to tell a missing value from an
// empty or zero one.
bool NullAt(const Result& r, int row, int column) { return PQgetisnull(r.get(), row, column) == 1; }

// A transaction on one connection: rolled back unless committed.
class Transaction {
 public:
  // Check begun() before going on: when BEGIN fails, later statements would each commit on their
  // own and the destructor would have nothing to undo.
  explicit Transaction(PGconn* c) : c_(c), begun_(Is(Run(c, "BEGIN"), PGRES_COMMAND_OK)) {}
  // Must run while the connection is still leased, so declare the Transaction after the Lease.
  // Locals are destroyed in reverse order, and the pool then gets the connection back with no
  // transaction open.
  ~Transaction() {
    if (begun_ && !done_) Run(c_, "ROLLBACK");
  }
  bool begun() const { return begun_; }
  bool Commit() {
    // Set before the result is known, so the destructor sends no ROLLBACK after a COMMIT, whether
    // or not that succeeded.
    done_ = true;
    return Is(Run(c_, "COMMIT"), PGRES_COMMAND_OK);
  }

 private:
  static bool Is(const Result& r, ExecStatusType status) { return r && PQresultStatus(r.get()) == status; }
  PGconn* c_;
  bool begun_;
  bool done_ = false;
};

// Copies the value out, so the string stays valid after the Result is cleared.
std::string TextAt(const Result& r, int row, int column) {
  return std::string(PQgetvalue(r.get(), row, column), static_cast<size_t>(PQgetlength(r.get(), row, column)));
}

// Logs libpq's latest message for the connection, so call it before running anything else there, a
// ROLLBACK included. Returning Failed lets callers log and return in one expression.
StoreStatus Fail(PGconn* c, const char* what) {
  spdlog::error("database: {} failed: {}", what, PQerrorMessage(c));
  return StoreStatus::Failed;
}

}  // namespace

// With a start position of 0, rfind can match only at the very beginning, which makes this a
// prefix test. It is case-sensitive and does not check the rest of the URL.
bool IsPostgresUrl(const std::string& text) {
  return text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0;
}

// Makes a copy of the URL fit for logs and error texts; the connection itself uses the unchanged
// one. After the scheme, user:pw@db/game becomes user:***@db/game.
std::string RedactedUrl(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  const size_t start = scheme + 3;
  const size_t at = url.find('@', start);
  const size_t slash = url.find('/', start);
  std::string out = url;
  // An @ after the first slash belongs to the path or the parameters, not to the user part, so it
  // does not count here.
  if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
    // A user part without a colon before the @ names a user and no password, and is left as it is.
    const size_t colon = url.find(':', start);
    if (colon != std::string::npos && colon < at) out = url.substr(0, colon) + ":***" + url.substr(at);
  }
  // A password may also come as a parameter.
  for (const std::string key : {"password="}) {
    // Searches the already shortened copy, not the original, since the replacement above may have
    // moved the positions. Parameter names that merely end in password, such as sslpassword, match
    // as well.
    size_t p = out.find(key);
    while (p != std::string::npos) {
      const size_t end = out.find('&', p);
      // Replaces the value up to the next & or the end. In password=pw&x=1, p is 0 and end is 11,
      // so 11 - 0 - 9 = 2 characters give way to the asterisks.
      out.replace(p + key.size(), (end == std::string::npos ? out.size() : end) - p - key.size(), "***");
      // Skips the key and the three asterisks just written; searching from p again would find the
      // same key for ever.
      p = out.find(key, p + key.size() + 3);
    }
  }
  return out;
}

// A pooled connection, handed back when the lease ends.
class PostgresStorage::Lease {
 public:
  // Takes over a connection already counted in open_, or null when Take could not connect. The
  // storage must outlive its leases.
  Lease(PostgresStorage* owner, PGconn* c) : owner_(owner), c_(c) {}
  // Empties the source, so just one of the two leases gives the connection back. Declaring this
  // move also rules out copying, which would return it twice.
  Lease(Lease&& other) noexcept : owner_(other.owner_), c_(std::exchange(other.c_, nullptr)) {}
  ~Lease() {
    if (c_) owner_->Give(c_);
  }
  PGconn* get() const { return c_; }
  explicit operator bool() const { return c_ != nullptr; }

 private:
  PostgresStorage* owner_;
  PGconn* c_;
};

PostgresStorage::PostgresStorage(PostgresOptions options) : options_(std::move(options)) {}

// Closes the connections lying in the pool. One still out on a lease is not among them, so all
// leases must have ended and no other thread may be using the storage.
PostgresStorage::~PostgresStorage() {
  for (PGconn* c : free_) PQfinish(c);
}

// Returns a storage whose schema is ready, or null with the reason in `error`. The string is
// required because Migrate writes through it without a check.
std::unique_ptr<PostgresStorage> PostgresStorage::Open(const PostgresOptions& options, std::string* error) {
  if (error == nullptr) throw std::invalid_argument("PostgresStorage::Open needs an error string");
  std::unique_ptr<PostgresStorage> storage(new PostgresStorage(options));
  PGconn* first = storage->Connect(error);
  if (!first) return nullptr;
  // Connect does not count what it opens, so the count is raised here. No lock is needed yet, as
  // no other thread can know this storage.
  ++storage->open_;
  const bool migrated = storage->Migrate(first, error);
  // Handed over even when the migration failed: the storage is then destroyed on return, and its
  // destructor closes the pooled connection.
  storage->Give(first);
  if (!migrated) return nullptr;
  return storage;
}

// Opens a connection without touching the pool or its count; both are up to the caller. It blocks
// until the server answers or the attempt fails, so Take calls it with the mutex released.
PGconn* PostgresStorage::Connect(std::string* error) {
  PGconn* c = PQconnectdb(options_.url.c_str());
  if (!c || PQstatus(c) != CONNECTION_OK) {
    // Copied before PQfinish, which frees the connection together with its message.
    const std::string reason = c ? PQerrorMessage(c) : "out of memory";
    if (error) *error = "cannot connect to " + RedactedUrl(options_.url) + ": " + reason;
    // A failed connection object must be freed too; PQfinish accepts null.
    PQfinish(c);
    return nullptr;
  }
  // Warnings from the server would otherwise go to standard error unformatted.
  PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
  return c;
}

// Runs every step still due in one transaction, so a failure part-way leaves the database at the
// version it had. The advisory lock lasts until that transaction ends and needs no release of its
// own.
bool PostgresStorage::Migrate(PGconn* c, std::string* error) {
  auto fail = [&](const std::string& text) {
    // The callers' message, with PQerrorMessage in it, is built before this body starts. The
    // ROLLBACK would otherwise replace the error being reported.
    Run(c, "ROLLBACK");
    *error = text;
    return false;
  };
  const std::string where = RedactedUrl(options_.url);
  if (!Is(Run(c, "BEGIN"), PGRES_COMMAND_OK)) return fail("cannot begin on " + where + ": " + PQerrorMessage(c));
  // Two backends starting at once: the second waits here and finds the schema made.
  if (!Is(Run(c, kMigrationLock), PGRES_TUPLES_OK))
    return fail("cannot lock " + where + " for its schema: " + PQerrorMessage(c));
  // Comes after the lock because two sessions running CREATE TABLE IF NOT EXISTS at the same
  // moment can still collide.
  if (!Is(Run(c, "CREATE TABLE IF NOT EXISTS schema_version ("
                 "  version INTEGER PRIMARY KEY,"
                 "  applied_at BIGINT NOT NULL DEFAULT (extract(epoch FROM now())::bigint))"),
          PGRES_COMMAND_OK))
    return fail(where + " is not a usable database: " + PQerrorMessage(c));
  // Each applied step adds a row, so the highest one is the current version. A new database has no
  // rows and counts as version 0.
  Result read = Run(c, "SELECT COALESCE(MAX(version), 0) FROM schema_version");
  if (!Is(read, PGRES_TUPLES_OK) || PQntuples(read.get()) != 1)
    return fail("cannot read the schema version of " + where);
  const int version = static_cast<int>(IntAt(read, 0, 0));
  // A newer program has changed this schema in ways unknown here, so refuse to start rather than
  // work on tables of another shape.
  if (version > kSchemaVersion)
    return fail(where + " has schema version " + std::to_string(version) + ", newer than this program's " +
                std::to_string(kSchemaVersion));
  // A database at version 3 with kSchemaVersion 5 runs steps 3 and 4, which record versions 4 and
  // 5. A database already up to date skips the loop.
  for (int step = version; step < kSchemaVersion; ++step) {
    if (!Is(Run(c, kMigrations[step]), PGRES_COMMAND_OK))
      return fail("cannot migrate " + where + " to schema version " + std::to_string(step + 1) + ": " +
                  PQerrorMessage(c));
    if (!Is(Run(c, "INSERT INTO schema_version (version) VALUES ($1)", Params().Int(step + 1)), PGRES_COMMAND_OK))
      return fail("cannot record schema version " + std::to_string(step + 1));
  }
  if (!Is(Run(c, "COMMIT"), PGRES_COMMAND_OK)) return fail("cannot commit the schema: " + std::string(PQerrorMessage(c)));
  if (version < kSchemaVersion)
    spdlog::info("database: {} schema at version {} (was {})", where, kSchemaVersion, version);
  return true;
}

// Borrows a connection, waiting while all maxConnections are in use. The lease is empty when a new
// connection could not be made, so callers must test it. An operation should hold one lease at a
// time: with a small pool, threads that each wait for a second one could block each other for
// good.
PostgresStorage::Lease PostgresStorage::Take() {
  std::unique_lock lock(mutex_);
  // open_ counts connections pooled, leased or still being made, so the limit holds while several
  // threads connect at once.
  idle_.wait(lock, [&] { return !free_.empty() || open_ < options_.maxConnections; });
  if (!free_.empty()) {
    PGconn* c = free_.back();
    free_.pop_back();
    // Resetting a connection waits on the network, so the mutex is released first; other threads
    // can go on taking and giving.
    lock.unlock();
    // A connection the database dropped is made again before use.
    if (PQstatus(c) != CONNECTION_OK) PQreset(c);
    return Lease(this, c);
  }
  // Reserves the place before the mutex is released. Counting after Connect would let several
  // threads pass the limit together.
  ++open_;
  lock.unlock();
  std::string error;
  PGconn* c = Connect(&error);
  if (!c) {
    spdlog::error("database: {}", error);
    std::lock_guard relock(mutex_);
    // Gives the reserved place back and wakes one waiter, which may now try to connect itself.
    // Without this, each failed attempt would shrink the pool for good.
    --open_;
    idle_.notify_one();
  }
  return Lease(this, c);
}

// Leaves open_ alone, since the connection stays open. The caller must have finished its
// transaction, as the next borrower gets the connection as it is.
void PostgresStorage::Give(PGconn* c) {
  std::lock_guard lock(mutex_);
  free_.push_back(c);
  idle_.notify_one();
}

// Returns 0 both when the version cannot be read and when none is recorded.
int PostgresStorage::SchemaVersion() {
  auto c = Take();
  if (!c) return 0;
  Result r = Run(c.get(), "SELECT COALESCE(MAX(version), 0) FROM schema_version");
  return Is(r, PGRES_TUPLES_OK) && PQntuples(r.get()) == 1 ? static_cast<int>(IntAt(r, 0, 0)) : 0;
}

StoreStatus PostgresStorage::CreateUser(std::string_view name, std::string_view passwordHash) {
  Params p;
  p.Text(name).Text(passwordHash);
  if (!p.valid) return StoreStatus::Failed;
  auto c = Take();
  if (!c) return StoreStatus::Failed;
  // The unique name decides a race: exactly one insert returns a row.
  Result r = Run(c.get(),
                 "INSERT INTO users (name, password_hash) VALUES ($1, $2) ON CONFLICT (name) DO NOTHING RETURNING id",
                 p);
  if (!Is(r, PGRES_TUPLES_OK)) return Fail(c.get(), "adding a user");
  // ON CONFLICT DO NOTHING makes a taken name return no row instead of an error, and the existing
  // account keeps its hash.
  return PQntuples(r.get()) == 1 ? StoreStatus::Ok : StoreStatus::Conflict;
}

StoreResult<UserRecord> PostgresStorage::FindUser(std::string_view name) {
  Params p;
  p.Text(name);
  // Such a name cannot have been stored, so the answer is known without a query.
  if (!p.valid) return {StoreStatus::NotFound, {}};
  auto c = Take();
  if (!c) return {};
  Result r = Run(c.get(), "SELECT password_hash, points FROM users WHERE name = $1", p);
  if (!Is(r, PGRES_TUPLES_OK)) return {Fail(c.get(), "finding a user"), {}};
  if (PQntuples(r.get()) == 0) return {StoreStatus::NotFound, {}};
  return {StoreStatus::Ok, UserRecord{TextAt(r, 0, 0), IntAt(r, 0, 1)}};
}

StoreStatus PostgresStorage::SetPasswordHash(std::string_view name, std::string_view passwordHash) {
  Params p;
  p.Text(name).Text(passwordHash);
  if (!p.valid) return StoreStatus::Failed;
  auto c = Take();
  if (!c) return StoreStatus::Failed;
  Result r = Run(c.get(), "UPDATE users SET password_hash = $2 WHERE name = $1", p);
  if (!Is(r, PGRES_COMMAND_OK)) return Fail(c.get(), "changing a password hash");
  // PQcmdTuples gives the number of matched rows as text. A matched row counts even when the new
  // hash equals the old one, so "0" means there is no such user.
  return std::string_view(PQcmdTuples(r.get())) == "0" ? StoreStatus::NotFound : StoreStatus::Ok;
}

StoreResult<int64_t> PostgresStorage::AddPoints(std::string_view name, int64_t delta) {
  // The widest step between two allowed totals is 2147483647 + 2147483648 = 4294967295, so a
  // larger delta cannot fit whatever the user has. The bound also keeps points + delta from
  // overflowing BIGINT in the statement.
  if (delta > kMaxPoints - kMinPoints || delta < kMinPoints - kMaxPoints) return {StoreStatus::OutOfRange, 0};
  Params p;
  p.Text(name).Int(delta);
  if (!p.valid) return {StoreStatus::NotFound, 0};
  auto c = Take();
  if (!c) return {};
  // One statement: the row lock orders concurrent adds, from any process.
  Result r = Run(c.get(),
                 "UPDATE users SET points = points + $2::bigint WHERE name = $1"
                 " AND points + $2::bigint BETWEEN -2147483648 AND 2147483647 RETURNING points",
                 p);
  if (!Is(r, PGRES_TUPLES_OK)) return {Fail(c.get(), "adding points"), 0};
  if (PQntuples(r.get()) == 1) return {StoreStatus::Ok, IntAt(r, 0, 0)};
  // No row changed: either there is no such user or the total would overflow.
  Params q;
  q.Text(name);
  Result exists = Run(c.get(), "SELECT 1 FROM users WHERE name = $1", q);
  if (!Is(exists, PGRES_TUPLES_OK)) return {Fail(c.get(), "finding a user"), 0};
  return {PQntuples(exists.get()) == 1 ? StoreStatus::OutOfRange : StoreStatus::NotFound, 0};
}

// Equal points are ordered by id, so the account added first ranks higher and the order is stable.
// The index users_by_points has this same order.
StoreResult<std::vector<LeaderboardRow>> PostgresStorage::TopUsers(int limit) {
  auto c = Take();
  if (!c) return {};
  Result r = Run(c.get(), "SELECT name, points FROM users ORDER BY points DESC, id ASC LIMIT $1",
                 Params().Int(std::max(0, limit)));
  if (!Is(r, PGRES_TUPLES_OK)) return {Fail(c.get(), "reading the leaderboard"), {}};
  StoreResult<std::vector<LeaderboardRow>> result{StoreStatus::Ok, {}};
  for (int i = 0; i < PQntuples(r.get()); ++i) result.value.push_back({TextAt(r, i, 0), IntAt(r, i, 1)});
  return result;
}

// Registering a known code starts the room afresh: no players, no map, and a new registered_at
// that moves it to the end of OpenRooms. The row is reused rather than added twice.
StoreStatus PostgresStorage::RegisterRoom(std::string_view code, int64_t now) {
  Params p;
  p.Text(code).Int(now);
  if (!p.valid) return StoreStatus::Failed;
  auto c = Take();
  if (!c) return StoreStatus::Failed;
  Result r = Run(c.get(),
                 "INSERT INTO rooms (code, players, registered_at, counted_at) VALUES ($1, 0, $2, $2)"
                 " ON CONFLICT (code) DO UPDATE SET players = 0, registered_at = $2, counted_at = $2, map = ''",
                 p);
  if (!Is(r, PGRES_COMMAND_OK)) return Fail(c.get(), "registering a room");
  return StoreStatus::Ok;
}

// Adds delta and returns the new count; a delta of 0 only reads. A room last counted before
// freshSince is NotFound even while its row exists. A change sets counted_at to now and so keeps
// the room open, while a read does not.
StoreResult<int64_t> PostgresStorage::CountPlayers(std::string_view code, int delta, int64_t now,
                                                   int64_t freshSince) {
  if (delta < -1 || delta > 1) throw std::invalid_argument("CountPlayers takes a delta of -1, 0 or 1");
  Params p;
  p.Text(code);
  if (!p.valid) return {StoreStatus::NotFound, 0};
  auto c = Take();
  if (!c) return {};
  // Only the chosen branch runs, so p gets just the parameters its statement names: $2 is
  // freshSince for a read but delta for a change. The clamp keeps a surplus leave at 0 instead of
  // breaking the table's CHECK: 0 players with delta -1 gives 0.
  Result r = delta == 0
                 ? Run(c.get(), "SELECT players FROM rooms WHERE code = $1 AND counted_at >= $2", p.Int(freshSince))
                 : Run(c.get(),
                       "UPDATE rooms SET players = LEAST(GREATEST(players + $2, 0), 2147483647), counted_at = $3"
                       " WHERE code = $1 AND counted_at >= $4 RETURNING players",
                       p.Int(delta).Int(now).Int(freshSince));
  if (!Is(r, PGRES_TUPLES_OK)) return {Fail(c.get(), "counting players"), 0};
  if (PQntuples(r.get()) == 0) return {StoreStatus::NotFound, 0};
  return {StoreStatus::Ok, IntAt(r, 0, 0)};
}

// Leaves counted_at as it is, so setting a map does not keep an idle room open.
StoreStatus PostgresStorage::SetRoomMap(std::string_view code, std::string_view map, int64_t freshSince) {
  Params p;
  p.Text(code).Text(map).Int(freshSince);
  if (!p.valid) return StoreStatus::NotFound;
  auto c = Take();
  if (!c) return StoreStatus::Failed;
  Result r = Run(c.get(), "UPDATE rooms SET map = $2 WHERE code = $1 AND counted_at >= $3", p);
  if (!Is(r, PGRES_COMMAND_OK)) return Fail(c.get(), "recording a room's map");
  return std::string_view(PQcmdTuples(r.get())) == "0" ? StoreStatus::NotFound : StoreStatus::Ok;
}

// Lists rooms counted at or after freshSince, earliest registration first, with id deciding
// between equal times.
StoreResult<std::vector<RoomRow>> PostgresStorage::OpenRooms(int64_t freshSince) {
  auto c = Take();
  if (!c) return {};
  Result r = Run(c.get(), "SELECT code, players, map FROM rooms WHERE counted_at >= $1 ORDER BY registered_at, id",
                 Params().Int(freshSince));
  if (!Is(r, PGRES_TUPLES_OK)) return {Fail(c.get(), "listing rooms"), {}};
  StoreResult<std::vector<RoomRow>> result{StoreStatus::Ok, {}};
  for (int i = 0; i < PQntuples(r.get()); ++i) {
    result.value.push_back({TextAt(r, i, 0), IntAt(r, i, 1), TextAt(r, i, 2)});
  }
  return result;
}

// Shared by the expiry methods. The SQL must be one DELETE without RETURNING that takes the cutoff
// as $1; `what` is for the log. Returns how many rows went.
StoreResult<int64_t> PostgresStorage::Delete(const char* sql, int64_t before, const char* what) {
  auto c = Take();
  if (!c) return {};
  Result r = Run(c.get(), sql, Params().Int(before));
  if (!Is(r, PGRES_COMMAND_OK)) return {Fail(c.get(), what), 0};
  int64_t n = 0;
  const char* text = PQcmdTuples(r.get());
  std::from_chars(text, text + std::char_traits<char>::length(text), n);
  return {StoreStatus::Ok, n};
}

// The strict < is the exact complement of the >= in OpenRooms and CountPlayers: with freshSince
// 1000, a room counted at 1000 is still listed and kept, one counted at 999 is neither.
StoreResult<int64_t> PostgresStorage::ExpireRooms(int64_t freshSince) {
  return Delete("DELETE FROM rooms WHERE counted_at < $1", freshSince, "expiring rooms");
}

// Drops claimed and unclaimed videos alike. A later ClaimReward for a dropped id answers NotFound.
StoreResult<int64_t> PostgresStorage::ExpireServedVideos(int64_t servedBeforeMs) {
  return Delete("DELETE FROM ad_views WHERE served_at_ms < $1", servedBeforeMs, "expiring served videos");
}

// Purges expired sessions, adds the new one and trims the user's surplus in one transaction, so a
// failure at any step leaves the table as it was. Only the hash of the token reaches the database.
StoreStatus PostgresStorage::CreateSession(std::string_view name, std::string_view tokenHash, int64_t expiresAt,
                                           int64_t now) {
  Params p;
  p.Text(name).Text(tokenHash).Int(expiresAt);
  if (!p.valid) return StoreStatus::NotFound;
  auto c = Take();
  if (!c) return StoreStatus::Failed;
  Transaction transaction(c.get());
  if (!transaction.begun()) return Fail(c.get(), "starting a session");
  // Clears expired sessions of all users, not just this one. A session ending exactly at now is
  // already over, matching the expires_at > now test in ConfirmSession and AwardPoints.
  if (!Is(Run(c.get(), "DELETE FROM sessions WHERE expires_at <= $1", Params().Int(now)), PGRES_COMMAND_OK))
    return Fail(c.get(), "dropping expired sessions");
  Result insert = Run(c.get(),
                      "INSERT INTO sessions (token_hash, user_id, expires_at)"
                      " SELECT $2, id, $3 FROM users WHERE name = $1",
                      p);
  if (!Is(insert, PGRES_COMMAND_OK)) return Fail(c.get(), "starting a session");
  // The insert selects from users, so no inserted row means no such user. Returning here also
  // rolls back the purge above.
  if (std::string_view(PQcmdTuples(insert.get())) == "0") return StoreStatus::NotFound;
  Params trim;
  trim.Text(name).Int(kSessionsPerUser);
  // Keeps the kSessionsPerUser sessions that expire last and deletes the user's others. It follows
  // the insert so that the new session counts towards the limit.
  if (!Is(Run(c.get(),
              "DELETE FROM sessions WHERE user_id = (SELECT id FROM users WHERE name = $1)"
              " AND token_hash NOT IN (SELECT token_hash FROM sessions WHERE user_id ="
              " (SELECT id FROM users WHERE name = $1) ORDER BY expires_at DESC LIMIT $2)",
              trim),
          PGRES_COMMAND_OK))
    return Fail(c.get(), "dropping old sessions");
  return transaction.Commit() ? StoreStatus::Ok : Fail(c.get(), "starting a session");
}

// Credits points only to a user with a live session, and at most once per interval. An interval of
// 0 or less turns the waiting off. With interval 60 and the last award at 1000, an award at 1059
// is TooSoon and one at 1060 goes through. Refused awards leave last_award_at unchanged.
StoreResult<int64_t> PostgresStorage::AwardPoints(std::string_view name, std::string_view tokenHash, int64_t points,
                                                  int64_t now, int64_t interval) {
  // Besides refusing amounts that could not be right, this keeps the sum worked out further down
  // far from overflowing 64 bits.
  if (points < kMinPoints || points > kMaxPoints) return {StoreStatus::OutOfRange, 0};
  Params p;
  p.Text(name).Text(tokenHash).Int(points).Int(now).Int(interval);
  if (!p.valid) return {StoreStatus::Denied, 0};
  auto c = Take();
  if (!c) return {};
  // Check and credit in one statement: a racing award waits for the row and then sees the
  // new last_award_at, so only one within the interval gets through, from any process.
  Result credit = Run(c.get(),
                      "UPDATE users SET points = points + $3::bigint, last_award_at = $4 WHERE name = $1"
                      " AND EXISTS (SELECT 1 FROM sessions WHERE sessions.user_id = users.id"
                      "   AND sessions.token_hash = $2 AND sessions.expires_at > $4)"
                      " AND ($5::bigint <= 0 OR last_award_at IS NULL OR $4::bigint - last_award_at >= $5::bigint)"
                      " AND points + $3::bigint BETWEEN -2147483648 AND 2147483647"
                      " RETURNING points",
                      p);
  if (!Is(credit, PGRES_TUPLES_OK)) return {Fail(c.get(), "crediting points"), 0};
  if (PQntuples(credit.get()) == 1) return {StoreStatus::Ok, IntAt(credit, 0, 0)};
  // Nothing credited: say why.
  Params q;
  q.Text(name).Text(tokenHash).Int(now);
  Result why = Run(c.get(),
                   "SELECT users.points, users.last_award_at FROM users JOIN sessions ON sessions.user_id = users.id"
                   " WHERE users.name = $1 AND sessions.token_hash = $2 AND sessions.expires_at > $3",
                   q);
  if (!Is(why, PGRES_TUPLES_OK)) return {Fail(c.get(), "finding a session"), 0};
  // An unknown user, a token of someone else and an expired session all give the same answer.
  if (PQntuples(why.get()) == 0) return {StoreStatus::Denied, 0};
  const int64_t total = IntAt(why, 0, 0) + points;
  // Repeats the range test of the UPDATE. With the session and the range both in order, the
  // interval is the condition left over, hence TooSoon. When both range and interval fail,
  // OutOfRange is reported.
  if (total < kMinPoints || total > kMaxPoints) return {StoreStatus::OutOfRange, 0};
  return {StoreStatus::TooSoon, 0};
}

// Passes only when the token belongs to this very user and has not expired. Checking does not
// prolong the session.
StoreStatus PostgresStorage::ConfirmSession(std::string_view name, std::string_view tokenHash, int64_t now) {
  Params p;
  p.Text(name).Text(tokenHash).Int(now);
  if (!p.valid) return StoreStatus::Denied;
  auto c = Take();
  if (!c) return StoreStatus::Failed;
  Result r = Run(c.get(),
                 "SELECT 1 FROM users JOIN sessions ON sessions.user_id = users.id"
                 " WHERE users.name = $1 AND sessions.token_hash = $2 AND sessions.expires_at > $3",
                 p);
  if (!Is(r, PGRES_TUPLES_OK)) return Fail(c.get(), "finding a session");
  return PQntuples(r.get()) == 0 ? StoreStatus::Denied : StoreStatus::Ok;
}

StoreStatus PostgresStorage::CountAdEvent(std::string_view unit, int64_t day, AdEvent event) {
  // One statement per column: the column name cannot be a parameter.
  const char* sql = nullptr;
  // Each statement creates the row for a unit and day with a count of 1, or adds 1 to the existing
  // one; the other columns start at their default of 0. Doing this in one statement keeps
  // simultaneous events from losing a count.
  switch (event) {
    case AdEvent::BannerImpression:
      sql = "INSERT INTO ad_counts (unit, day, banner_impressions) VALUES ($1, $2, 1)"
            " ON CONFLICT (unit, day) DO UPDATE SET banner_impressions = ad_counts.banner_impressions + 1";
      break;
    case AdEvent::VideoImpression:
      sql = "INSERT INTO ad_counts (unit, day, video_impressions) VALUES ($1, $2, 1)"
            " ON CONFLICT (unit, day) DO UPDATE SET video_impressions = ad_counts.video_impressions + 1";
      break;
    case AdEvent::CompletedView:
      sql = "INSERT INTO ad_counts (unit, day, completed_views) VALUES ($1, $2, 1)"
            " ON CONFLICT (unit, day) DO UPDATE SET completed_views = ad_counts.completed_views + 1";
      break;
    case AdEvent::Reward:
      sql = "INSERT INTO ad_counts (unit, day, rewards) VALUES ($1, $2, 1)"
            " ON CONFLICT (unit, day) DO UPDATE SET rewards = ad_counts.rewards + 1";
      break;
  }
  Params p;
  p.Text(unit).Int(day);
  // sql is still null when event holds none of the values handled above.
  if (!p.valid || sql == nullptr) return StoreStatus::Failed;
  auto c = Take();
  if (!c) return StoreStatus::Failed;
  if (!Is(Run(c.get(), sql, p), PGRES_COMMAND_OK)) return Fail(c.get(), "counting an ad event");
  return StoreStatus::Ok;
}

StoreResult<AdCounts> PostgresStorage::AdCountsFor(std::string_view unit, int64_t day) {
  Params p;
  p.Text(unit).Int(day);
  if (!p.valid) return {StoreStatus::Ok, {}};
  auto c = Take();
  if (!c) return {};
  Result r = Run(c.get(),
                 "SELECT banner_impressions, video_impressions, completed_views, rewards FROM ad_counts"
                 " WHERE unit = $1 AND day = $2",
                 p);
  if (!Is(r, PGRES_TUPLES_OK)) return {Fail(c.get(), "reading ad counts"), {}};
  // Rows appear with the first event, so a missing one means nothing was counted that day and is
  // no error.
  if (PQntuples(r.get()) == 0) return {StoreStatus::Ok, {}};
  // Columns are matched to the AdCounts fields by position, so the SELECT list and the struct must
  // keep the same order.
  return {StoreStatus::Ok, AdCounts{IntAt(r, 0, 0), IntAt(r, 0, 1), IntAt(r, 0, 2), IntAt(r, 0, 3)}};
}

StoreStatus PostgresStorage::RecordServedVideo(const ServedVideo& video) {
  Params p;
  // The order must follow $1 to $8 in the INSERT below. rewarded_at_ms is left out and so starts
  // as NULL, which marks the video as unclaimed.
  p.Text(video.id).Text(video.unit).Text(video.user).Text(video.creative).Int(video.servedAtMs).Int(video.watchMs);
  p.Real(video.rewardAmount).Text(video.rewardType);
  if (!p.valid) return StoreStatus::Failed;
  auto c = Take();
  if (!c) return StoreStatus::Failed;
  Result r = Run(c.get(),
                 "INSERT INTO ad_views (id, unit, user_name, creative, served_at_ms, watch_ms, reward_amount,"
                 " reward_type) VALUES ($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT (id) DO NOTHING RETURNING id",
                 p);
  if (!Is(r, PGRES_TUPLES_OK)) return Fail(c.get(), "recording a served video");
  // No row returned means the id is taken; the record already there is not changed.
  return PQntuples(r.get()) == 1 ? StoreStatus::Ok : StoreStatus::Conflict;
}

// Marks a served video as rewarded, once, and not before its watch time has passed: served at 1000
// with watch_ms 30000, it can be claimed from 31000 on. Conflict and TooEarly also carry the
// stored video.
StoreResult<ServedVideo> PostgresStorage::ClaimReward(std::string_view id, int64_t nowMs) {
  Params p;
  p.Text(id).Int(nowMs);
  if (!p.valid) return {StoreStatus::NotFound, {}};
  auto c = Take();
  if (!c) return {};
  // Shared by both queries below, because the lambda reads columns by number. Changing the order
  // here means changing those numbers too.
  constexpr const char* kColumns =
      "unit, user_name, creative, served_at_ms, watch_ms, reward_amount, reward_type, rewarded_at_ms";
  auto video = [&](const Result& r) {
    return ServedVideo{std::string(id), TextAt(r, 0, 0), TextAt(r, 0, 1), TextAt(r, 0, 2), IntAt(r, 0, 3),
                       IntAt(r, 0, 4),  RealAt(r, 0, 5), TextAt(r, 0, 6), NullAt(r, 0, 7) ? 0 : IntAt(r, 0, 7)};
  };
  // One statement marks it: of racing claims, from any process, one finds it unclaimed.
  Result mark = Run(c.get(),
                    (std::string("UPDATE ad_views SET rewarded_at_ms = $2 WHERE id = $1 AND rewarded_at_ms IS NULL"
                                 " AND $2::bigint >= served_at_ms + watch_ms RETURNING ") +
                     kColumns)
                        .c_str(),
                    p);
  if (!Is(mark, PGRES_TUPLES_OK)) return {Fail(c.get(), "marking a reward"), {}};
  // RETURNING gives the row after the update, so this video already carries nowMs as its reward
  // time.
  if (PQntuples(mark.get()) == 1) return {StoreStatus::Ok, video(mark)};
  Params q;
  // Nothing was marked, so look the row up to tell apart an unknown id, a video already claimed
  // and one claimed too early.
  q.Text(id);
  Result find = Run(c.get(), (std::string("SELECT ") + kColumns + " FROM ad_views WHERE id = $1").c_str(), q);
  if (!Is(find, PGRES_TUPLES_OK)) return {Fail(c.get(), "finding a served video"), {}};
  if (PQntuples(find.get()) == 0) return {StoreStatus::NotFound, {}};
  const ServedVideo found = video(find);
  if (!NullAt(find, 0, 7)) return {StoreStatus::Conflict, found};
  return {StoreStatus::TooEarly, found};
}

// Offers a key and returns the one in force. The first candidate stored wins and later ones are
// ignored, so all backends on one database sign with the same key.
StoreResult<std::string> PostgresStorage::SigningKey(std::string_view candidate) {
  Params p;
  p.Text(candidate);
  if (!p.valid) return {};
  auto c = Take();
  if (!c) return {};
  if (!Is(Run(c.get(), "INSERT INTO ad_key (id, secret) VALUES (1, $1) ON CONFLICT (id) DO NOTHING", p),
          PGRES_COMMAND_OK))
    return {Fail(c.get(), "storing the signing key"), {}};
  // Read back even after a successful insert, as DO NOTHING also succeeds when another key was
  // there first. Use the returned key, not the candidate.
  Result r = Run(c.get(), "SELECT secret FROM ad_key WHERE id = 1");
  if (!Is(r, PGRES_TUPLES_OK) || PQntuples(r.get()) != 1) return {Fail(c.get(), "reading the signing key"), {}};
  return {StoreStatus::Ok, TextAt(r, 0, 0)};
}

}  // namespace rumble::backend
