/*
 * Keeps accounts, sessions, rooms and ad records in one SQLite file that another process may
 * share. Open() connects the writer, switches the file to WAL and migrates the schema before it
 * hands the storage out. After that, changes run on the single writer connection under
 * writeMutex_, while plain reads borrow a connection from a pool guarded by poolMutex_. Queries go
 * through a statement cached per connection, which is reset when its wrapper leaves scope. Rules
 * that must hold across processes are settled inside one SQL statement or a BEGIN IMMEDIATE
 * transaction, since the mutexes cover this process alone.
 */
#include "backend/sqlite_storage.h"

#include <sqlite3.h>
#include <spdlog/spdlog.h>

#include <limits>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace rumble::backend {
namespace {

// Each step moves the schema one version up; index i takes version i to i + 1.
// Never edit a step that has shipped: add the next one.
const char* const kMigrations[] = {
    // 0 -> 1: accounts and rooms.
    "CREATE TABLE users ("
    "  id INTEGER PRIMARY KEY,"
    "  name TEXT NOT NULL UNIQUE,"
    "  password_hash TEXT NOT NULL,"
    "  points INTEGER NOT NULL DEFAULT 0,"
    "  created_at INTEGER NOT NULL DEFAULT (unixepoch()));"
    "CREATE INDEX users_by_points ON users (points DESC, id);"
    "CREATE TABLE rooms ("
    "  id INTEGER PRIMARY KEY,"
    "  code TEXT NOT NULL UNIQUE,"
    "  players INTEGER NOT NULL DEFAULT 0 CHECK (players >= 0),"
    "  registered_at INTEGER NOT NULL,"
    "  counted_at INTEGER NOT NULL);"
    "CREATE INDEX rooms_by_counted ON rooms (counted_at);",
    // 1 -> 2: the ad server's counts, served videos and signing key.
    "CREATE TABLE ad_counts ("
    "  unit TEXT NOT NULL,"
    "  day INTEGER NOT NULL,"
    "  banner_impressions INTEGER NOT NULL DEFAULT 0,"
    "  video_impressions INTEGER NOT NULL DEFAULT 0,"
    "  completed_views INTEGER NOT NULL DEFAULT 0,"
    "  rewards INTEGER NOT NULL DEFAULT 0,"
    "  PRIMARY KEY (unit, day));"
    "CREATE TABLE ad_views ("
    "  id TEXT PRIMARY KEY,"
    "  unit TEXT NOT NULL,"
    "  user TEXT NOT NULL,"
    "  creative TEXT NOT NULL,"
    "  served_at_ms INTEGER NOT NULL,"
    "  watch_ms INTEGER NOT NULL,"
    "  reward_amount REAL NOT NULL,"
    "  reward_type TEXT NOT NULL,"
    "  rewarded_at_ms INTEGER);"
    "CREATE TABLE ad_key ("
    "  id INTEGER PRIMARY KEY CHECK (id = 1),"
    "  secret TEXT NOT NULL);",
    // 2 -> 3: login sessions, and when each user was last credited for a win.
    "ALTER TABLE users ADD COLUMN last_award_at INTEGER;"
    "CREATE TABLE sessions ("
    "  token_hash TEXT PRIMARY KEY,"
    "  user_id INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,"
    "  expires_at INTEGER NOT NULL);"
    "CREATE INDEX sessions_by_user ON sessions (user_id, expires_at);"
    "CREATE INDEX sessions_by_expiry ON sessions (expires_at);",
    // 3 -> 4: served videos are swept once their claim window has passed.
    "CREATE INDEX ad_views_by_time ON ad_views (served_at_ms);",
    // 4 -> 5: the map each open room plays on, for the room list.
    "ALTER TABLE rooms ADD COLUMN map TEXT NOT NULL DEFAULT '';",
};
// Migrate() indexes the array with each version below kSchemaVersion, so a step added without
// raising the constant, or the reverse, must not compile.
static_assert(std::size(kMigrations) == SqliteStorage::kSchemaVersion);

// Totals stay in the 32-bit range although SQLite and this code hold them in 64 bits. AddPoints()
// repeats both bounds as literals in its SQL, so change them together.
constexpr int64_t kMaxPoints = std::numeric_limits<int32_t>::max();
constexpr int64_t kMinPoints = std::numeric_limits<int32_t>::min();

// A cached prepared statement for one use: reset and unbound when the use ends.
class Statement {
 public:
  // Takes a null handle when preparing failed; valid() tells the caller before the results are
  // relied on.
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  // The reset matters for reads too: a statement left on a row keeps its read transaction open.
  // Clearing the bindings drops the pointers to caller text that Bind() did not copy.
  ~Statement() {
    if (stmt_ != nullptr) {
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
    }
  }
  // A copy would reset the shared handle while the other one is still stepping it.
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool valid() const { return stmt_ != nullptr; }

  // SQLITE_STATIC means SQLite keeps the pointer and makes no copy, so the text must stay alive
  // and unchanged until this Statement is done.
  void Bind(int index, std::string_view text) {
    // An empty view may carry a null pointer, which SQLite would store as NULL.
    const char* data = text.data() != nullptr ? text.data() : "";
    sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_STATIC, SQLITE_UTF8);
  }
  void Bind(int index, int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
  void Bind(int index, double value) { sqlite3_bind_double(stmt_, index, value); }

  // Gives SQLITE_ROW while a row is ready, SQLITE_DONE at the end and an error code otherwise.
  // Connect() turns extended codes on, so a constraint error arrives in its specific form.
  int Step() { return sqlite3_step(stmt_); }

  // Columns count from 0, while bind indexes count from 1. A NULL reads as 0 here, so ask IsNull()
  // or select a flag where the two differ.
  int64_t Int(int column) { return sqlite3_column_int64(stmt_, column); }
  double Real(int column) { return sqlite3_column_double(stmt_, column); }
  bool IsNull(int column) { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  std::string Text(int column) {
    // The text call comes before the byte count, because it may convert the value and the count
    // must match the converted form. The result is copied since the pointer dies at the next step
    // or reset.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    return data != nullptr ? std::string(data, static_cast<size_t>(size)) : std::string();
  }

 private:
  sqlite3_stmt* stmt_;
};

}  // namespace

// Owns one database handle and the statements prepared on it. The handle is opened without
// SQLite's own mutex, so one thread at a time may use it: the writer under writeMutex_, a reader
// through its lease.
class SqliteStorage::Connection {
 public:
  explicit Connection(sqlite3* db) : db_(db) {}
  // Statements go first: sqlite3_close() refuses to close a handle that still has any.
  ~Connection() {
    for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The statement for `sql`, prepared once per connection. `sql` must be a string literal:
  // its address is the cache key.
  Statement Prepare(const char* sql) {
    // The lookup compares addresses, not text, so a reused buffer would fetch the statement of its
    // earlier contents. The handle is shared as well: two live Statements for the same literal on
    // one connection would disturb each other.
    auto it = cache_.find(sql);
    if (it != cache_.end()) return Statement(it->second);
    sqlite3_stmt* stmt = nullptr;
    // The flag tells SQLite that the statement will be kept for long. A failure is not cached, so
    // the next call tries again.
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
      spdlog::error("database: cannot prepare a statement: {}", sqlite3_errmsg(db_));
      return Statement(nullptr);
    }
    cache_.emplace(sql, stmt);
    return Statement(stmt);
  }

  // Runs all the statements in `sql`, which lets one migration step hold several; Prepare() would
  // compile just the first. Pass a null `error` when the text is of no use.
  bool Exec(const char* sql, std::string* error) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
      if (error != nullptr) *error = message != nullptr ? message : sqlite3_errmsg(db_);
      // SQLite allocated the message, so it is freed here after the copy; freeing null does
      // nothing.
      sqlite3_free(message);
      return false;
    }
    return true;
  }

  // Logs a failed step; returns Failed for the caller to pass on.
  StoreStatus Fail(const char* what) {
    // sqlite3_errmsg() describes the latest call on this connection, so call Fail() before
    // anything else touches it. In a return statement it still runs ahead of a Transaction's
    // ROLLBACK.
    spdlog::error("database: {} failed: {}", what, sqlite3_errmsg(db_));
    return StoreStatus::Failed;
  }

  sqlite3* db() const { return db_; }

 private:
  sqlite3* db_;
  std::unordered_map<const char*, sqlite3_stmt*> cache_;
};

namespace {

// BEGIN IMMEDIATE at construction; ROLLBACK at the end unless Commit() succeeded. Statements
// of the transaction end (are reset) before Commit() is called or the scope ends.
class Transaction {
 public:
  explicit Transaction(SqliteStorage::Connection& connection) : connection_(connection) {
    // IMMEDIATE takes the write lock at once, so what the transaction reads cannot be changed by
    // another process before it writes. The wait for that lock is bounded by the busy timeout,
    // after which begun() is false.
    begun_ = connection_.Exec("BEGIN IMMEDIATE", nullptr);
  }
  ~Transaction() {
    // Covers early returns and a failed COMMIT alike. Statements declared after the Transaction
    // are destroyed before it, so they are already reset here.
    if (begun_ && !committed_) connection_.Exec("ROLLBACK", nullptr);
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  bool begun() const { return begun_; }
  bool Commit() {
    committed_ = connection_.Exec("COMMIT", nullptr);
    return committed_;
  }

 private:
  SqliteStorage::Connection& connection_;
  bool begun_ = false;
  bool committed_ = false;
};

}  // namespace

// Lends one pooled connection to one reader and puts it back at scope end. It is empty when no
// connection could be opened, so test it before use. It points back at the storage and must not
// outlive it.
class SqliteStorage::ReadLease {
 public:
  ReadLease(SqliteStorage* owner, std::unique_ptr<Connection> connection)
      : owner_(owner), connection_(std::move(connection)) {}
  // Moving empties the source's pointer, so the connection returns to the pool once, from the last
  // holder.
  ReadLease(ReadLease&&) = default;
  ~ReadLease() {
    if (connection_ == nullptr) return;
    // Statements made from the lease are declared after it and thus reset first, so a connection
    // enters the pool with no read under way.
    std::lock_guard lock(owner_->poolMutex_);
    owner_->idleReaders_.push_back(std::move(connection_));
  }
  Connection* get() const { return connection_.get(); }
  Connection* operator->() const { return connection_.get(); }
  explicit operator bool() const { return connection_ != nullptr; }

 private:
  SqliteStorage* owner_;
  std::unique_ptr<Connection> connection_;
};

SqliteStorage::SqliteStorage(SqliteOptions options) : options_(std::move(options)) {}

// Defined here because destroying the owned connections needs the complete Connection type.
SqliteStorage::~SqliteStorage() = default;

std::unique_ptr<SqliteStorage> SqliteStorage::Open(const SqliteOptions& options,
                                                   std::string* error) {
  // A missing error string is a caller's mistake, not a database failure, so it throws instead of
  // returning null.
  if (error == nullptr) throw std::invalid_argument("SqliteStorage::Open needs an error string");
  std::unique_ptr<SqliteStorage> storage(new SqliteStorage(options));
  storage->writer_ = storage->Connect(error);
  if (storage->writer_ == nullptr) return nullptr;
  // WAL is a property of the file: set once here, every later connection sees it.
  {
    Statement wal = storage->writer_->Prepare("PRAGMA journal_mode=WAL");
    if (!wal.valid() || wal.Step() != SQLITE_ROW || wal.Text(0) != "wal") {
      *error = "cannot switch " + options.path + " to WAL mode: " +
               sqlite3_errmsg(storage->writer_->db());
      return nullptr;
    }
  }
  // Runs after the WAL statement's scope has closed, because the journal mode cannot be switched
  // inside a transaction.
  if (!storage->Migrate(*storage->writer_, error)) return nullptr;
  return storage;
}

// Opens and configures one connection, for the writer as well as for each new pooled reader.
// Returns null with `error` set on failure.
std::unique_ptr<SqliteStorage::Connection> SqliteStorage::Connect(std::string* error) {
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(options_.path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    if (error != nullptr) {
      *error = "cannot open " + options_.path + ": " +
               (db != nullptr ? sqlite3_errmsg(db) : "out of memory");
    }
    // A failed open can still yield a handle: it carries the error text read above and has to be
    // closed. Closing null is harmless.
    sqlite3_close(db);
    return nullptr;
  }
  // From here the Connection owns the handle, so the early return below closes it.
  auto connection = std::make_unique<Connection>(db);
  // Makes a statement wait for another connection's lock this long before it fails as busy.
  sqlite3_busy_timeout(db, options_.busyTimeoutMs);
  // Without extended codes a duplicate would come back as plain SQLITE_CONSTRAINT, and the
  // Conflict checks in CreateUser() and RecordServedVideo() would not match.
  sqlite3_extended_result_codes(db, 1);
  const char* sync = options_.fullSync ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL";
  std::string message;
  // Unlike WAL, these settings belong to the connection and are not stored in the file, so they
  // are repeated for each one. The cascade from users to sessions works only with foreign_keys on.
  if (!connection->Exec(sync, &message) || !connection->Exec("PRAGMA foreign_keys=ON", &message)) {
    if (error != nullptr) *error = "cannot set up " + options_.path + ": " + message;
    return nullptr;
  }
  return connection;
}

bool SqliteStorage::Migrate(Connection& connection, std::string* error) {
  std::string message;
  // The lock is taken before the version is read. Of two processes starting together, the second
  // waits and then finds the schema already current, so no step runs twice.
  if (!connection.Exec("BEGIN IMMEDIATE", &message)) {
    *error = "cannot lock " + options_.path + " for its schema: " + message;
    return false;
  }
  // Undoes the whole upgrade, not just the failing step: the file stays at the version it had.
  auto fail = [&](const std::string& text) {
    connection.Exec("ROLLBACK", nullptr);
    *error = text;
    return false;
  };
  if (!connection.Exec("CREATE TABLE IF NOT EXISTS schema_version ("
                       "  version INTEGER PRIMARY KEY,"
                       "  applied_at INTEGER NOT NULL DEFAULT (unixepoch()))",
                       &message)) {
    return fail(options_.path + " is not a usable database: " + message);
  }
  int version = 0;
  {
    // MAX over an empty table is NULL, which COALESCE turns into 0, so a new file starts with the
    // first step.
    Statement read = connection.Prepare("SELECT COALESCE(MAX(version), 0) FROM schema_version");
    if (!read.valid() || read.Step() != SQLITE_ROW) {
      return fail("cannot read the schema version of " + options_.path);
    }
    version = static_cast<int>(read.Int(0));
  }
  // Steps only go upward, so a file written by a newer program is left untouched and refused.
  if (version > kSchemaVersion) {
    return fail(options_.path + " has schema version " + std::to_string(version) +
                ", newer than this program's " + std::to_string(kSchemaVersion));
  }
  // A file at version 3 with kSchemaVersion 5 runs kMigrations[3] and [4] and records 4 and 5. A
  // current file skips the loop.
  for (int step = version; step < kSchemaVersion; ++step) {
    if (!connection.Exec(kMigrations[step], &message)) {
      return fail("cannot migrate " + options_.path + " to schema version " +
                  std::to_string(step + 1) + ": " + message);
    }
    // Each pass reuses the same cached statement; the wrapper's end resets it for the next one.
    Statement record = connection.Prepare("INSERT INTO schema_version (version) VALUES (?1)");
    record.Bind(1, int64_t{step + 1});
    if (!record.valid() || record.Step() != SQLITE_DONE) {
      return fail("cannot record schema version " + std::to_string(step + 1));
    }
  }
  if (!connection.Exec("COMMIT", &message)) return fail("cannot commit the schema: " + message);
  if (version < kSchemaVersion) {
    spdlog::info("database: {} schema at version {} (was {})", options_.path, kSchemaVersion,
                 version);
  }
  return true;
}

// Hands out an idle connection or opens another, so the pool grows to the largest number of reads
// held at once.
SqliteStorage::ReadLease SqliteStorage::Read() {
  {
    std::lock_guard lock(poolMutex_);
    if (!idleReaders_.empty()) {
      auto connection = std::move(idleReaders_.back());
      idleReaders_.pop_back();
      return ReadLease(this, std::move(connection));
    }
  }
  std::string error;
  // Connecting happens outside poolMutex_, so a slow open does not hold up readers taking or
  // returning a connection.
  auto connection = Connect(&error);
  if (connection == nullptr) spdlog::error("database: {}", error);
  return ReadLease(this, std::move(connection));
}

// Returns 0 when the version cannot be read; after a successful Open() the table itself holds a
// higher one.
int SqliteStorage::SchemaVersion() {
  auto reader = Read();
  if (!reader) return 0;
  Statement read = reader->Prepare("SELECT COALESCE(MAX(version), 0) FROM schema_version");
  if (!read.valid() || read.Step() != SQLITE_ROW) return 0;
  return static_cast<int>(read.Int(0));
}

StoreStatus SqliteStorage::CreateUser(std::string_view name, std::string_view passwordHash) {
  std::lock_guard lock(writeMutex_);
  Statement insert =
      writer_->Prepare("INSERT INTO users (name, password_hash) VALUES (?1, ?2)");
  if (!insert.valid()) return StoreStatus::Failed;
  insert.Bind(1, name);
  insert.Bind(2, passwordHash);
  const int rc = insert.Step();
  if (rc == SQLITE_DONE) return StoreStatus::Ok;
  // The UNIQUE constraint on the name decides, not a lookup beforehand, so two simultaneous
  // sign-ups cannot both succeed.
  if (rc == SQLITE_CONSTRAINT_UNIQUE) return StoreStatus::Conflict;
  return writer_->Fail("adding a user");
}

StoreResult<UserRecord> SqliteStorage::FindUser(std::string_view name) {
  auto reader = Read();
  if (!reader) return {};
  Statement find = reader->Prepare("SELECT password_hash, points FROM users WHERE name = ?1");
  if (!find.valid()) return {};
  find.Bind(1, name);
  const int rc = find.Step();
  // Finishing without a row means that no user has this name, which is not an error.
  if (rc == SQLITE_DONE) return {StoreStatus::NotFound, {}};
  if (rc != SQLITE_ROW) return {reader->Fail("finding a user"), {}};
  return {StoreStatus::Ok, UserRecord{find.Text(0), find.Int(1)}};
}

StoreStatus SqliteStorage::SetPasswordHash(std::string_view name, std::string_view passwordHash) {
  std::lock_guard lock(writeMutex_);
  Statement update = writer_->Prepare("UPDATE users SET password_hash = ?2 WHERE name = ?1");
  if (!update.valid()) return StoreStatus::Failed;
  update.Bind(1, name);
  update.Bind(2, passwordHash);
  if (update.Step() != SQLITE_DONE) return writer_->Fail("changing a password hash");
  // An update that matches nothing also ends in SQLITE_DONE, so the row count tells. Writing the
  // same hash again still counts as a change.
  return sqlite3_changes(writer_->db()) > 0 ? StoreStatus::Ok : StoreStatus::NotFound;
}

StoreResult<int64_t> SqliteStorage::AddPoints(std::string_view name, int64_t delta) {
  // The widest useful step is from one bound to the other, 4294967295. A larger one cannot land in
  // range from any valid total, and refusing it keeps the SQL sum within 64 bits. This check
  // precedes the user lookup, so an unknown name also gets OutOfRange.
  if (delta > kMaxPoints - kMinPoints || delta < kMinPoints - kMaxPoints) {
    return {StoreStatus::OutOfRange, 0};
  }
  std::lock_guard lock(writeMutex_);
  {
    // The range test and the change are one statement, so no other writer can come between them.
    // With 2147483640 points and a delta of 10 the sum is 2147483650, no row matches, and the
    // total stays as it was.
    Statement add = writer_->Prepare(
        "UPDATE users SET points = points + ?2 WHERE name = ?1"
        " AND points + ?2 BETWEEN -2147483648 AND 2147483647 RETURNING points");
    if (!add.valid()) return {};
    add.Bind(1, name);
    add.Bind(2, delta);
    const int rc = add.Step();
    if (rc == SQLITE_ROW) {
      const int64_t total = add.Int(0);
      // The total is read first because this step discards the row. Stepping on to SQLITE_DONE
      // completes the statement and its implicit commit, so an error there must not be reported as
      // Ok.
      if (add.Step() != SQLITE_DONE) return {writer_->Fail("adding points"), 0};
      return {StoreStatus::Ok, total};
    }
    if (rc != SQLITE_DONE) return {writer_->Fail("adding points"), 0};
  }
  // No row changed: either there is no such user or the total would overflow.
  Statement exists = writer_->Prepare("SELECT 1 FROM users WHERE name = ?1");
  if (!exists.valid()) return {};
  exists.Bind(1, name);
  const int rc = exists.Step();
  if (rc == SQLITE_ROW) return {StoreStatus::OutOfRange, 0};
  if (rc == SQLITE_DONE) return {StoreStatus::NotFound, 0};
  return {writer_->Fail("finding a user"), 0};
}

StoreResult<std::vector<LeaderboardRow>> SqliteStorage::TopUsers(int limit) {
  auto reader = Read();
  if (!reader) return {};
  // Equal points rank by id, lower first, in the same order as the users_by_points index. SQLite
  // treats a negative limit as no limit.
  Statement top = reader->Prepare(
      "SELECT name, points FROM users ORDER BY points DESC, id ASC LIMIT ?1");
  if (!top.valid()) return {};
  top.Bind(1, int64_t{limit});
  StoreResult<std::vector<LeaderboardRow>> result{StoreStatus::Ok, {}};
  int rc;
  while ((rc = top.Step()) == SQLITE_ROW) result.value.push_back({top.Text(0), top.Int(1)});
  // An error part way drops the rows gathered so far, so a short list is not mistaken for the full
  // one.
  if (rc != SQLITE_DONE) return {reader->Fail("reading the leaderboard"), {}};
  return result;
}

StoreStatus SqliteStorage::CreateSession(std::string_view name, std::string_view tokenHash,
                                         int64_t expiresAt, int64_t now) {
  std::lock_guard lock(writeMutex_);
  // Another process may share the file: the three statements are one transaction.
  Transaction transaction(*writer_);
  if (!transaction.begun()) return writer_->Fail("starting a session");
  {
    // A session whose expiry equals `now` is already over, matching the `expires_at > ?3` test in
    // AwardPoints() and ConfirmSession().
    Statement sweep = writer_->Prepare("DELETE FROM sessions WHERE expires_at <= ?1");
    if (!sweep.valid()) return StoreStatus::Failed;
    sweep.Bind(1, now);
    if (sweep.Step() != SQLITE_DONE) return writer_->Fail("dropping expired sessions");
  }
  {
    // Selecting from users finds the id and inserts in one go; an unknown name selects nothing and
    // inserts nothing.
    Statement insert = writer_->Prepare(
        "INSERT INTO sessions (token_hash, user_id, expires_at)"
        " SELECT ?2, id, ?3 FROM users WHERE name = ?1");
    if (!insert.valid()) return StoreStatus::Failed;
    insert.Bind(1, name);
    insert.Bind(2, tokenHash);
    insert.Bind(3, expiresAt);
    if (insert.Step() != SQLITE_DONE) return writer_->Fail("starting a session");
    // Returning here rolls back the sweep as well, so an unknown name leaves the table unchanged.
    if (sqlite3_changes(writer_->db()) == 0) return StoreStatus::NotFound;
  }
  {
    // Keeps the user's kSessionsPerUser sessions that expire last, the new one included in the
    // ranking. If three were kept, expiries 10, 20, 30 and 40 would lose the 10. The rank goes by
    // expiry, not by time of creation.
    Statement trim = writer_->Prepare(
        "DELETE FROM sessions WHERE user_id = (SELECT id FROM users WHERE name = ?1)"
        " AND token_hash NOT IN (SELECT token_hash FROM sessions WHERE user_id ="
        " (SELECT id FROM users WHERE name = ?1) ORDER BY expires_at DESC LIMIT ?2)");
    if (!trim.valid()) return StoreStatus::Failed;
    trim.Bind(1, name);
    trim.Bind(2, int64_t{kSessionsPerUser});
    if (trim.Step() != SQLITE_DONE) return writer_->Fail("dropping old sessions");
  }
  return transaction.Commit() ? StoreStatus::Ok : writer_->Fail("starting a session");
}

StoreResult<int64_t> SqliteStorage::AwardPoints(std::string_view name, std::string_view tokenHash,
                                                int64_t points, int64_t now, int64_t interval) {
  // Bounds `points` before it is added to the stored total, which keeps the sum below far from
  // 64-bit overflow.
  if (points < kMinPoints || points > kMaxPoints) return {StoreStatus::OutOfRange, 0};
  std::lock_guard lock(writeMutex_);
  Transaction transaction(*writer_);
  if (!transaction.begun()) return {writer_->Fail("crediting points"), 0};
  int64_t userId = 0, total = 0;
  {
    // The flag column is needed because a NULL last_award_at reads as 0. With a clock at 10 and an
    // interval of 30, a user never credited would otherwise be refused as too soon.
    Statement find = writer_->Prepare(
        "SELECT users.id, users.points, users.last_award_at IS NOT NULL, users.last_award_at"
        " FROM users JOIN sessions ON sessions.user_id = users.id"
        " WHERE users.name = ?1 AND sessions.token_hash = ?2 AND sessions.expires_at > ?3");
    if (!find.valid()) return {};
    find.Bind(1, name);
    find.Bind(2, tokenHash);
    find.Bind(3, now);
    const int rc = find.Step();
    // An unknown name, a wrong token and an expired session all give the same answer.
    if (rc == SQLITE_DONE) return {StoreStatus::Denied, 0};
    if (rc != SQLITE_ROW) return {writer_->Fail("finding a session"), 0};
    userId = find.Int(0);
    const bool awarded = find.Int(2) != 0;
    // With an interval of 30 and the last award at 100, a win at 129 is too soon and one at 130
    // counts. If the clock moved back, the difference is negative and the win is refused too.
    if (interval > 0 && awarded && now - find.Int(3) < interval) return {StoreStatus::TooSoon, 0};
    total = find.Int(1) + points;  // both in the 32-bit range: no overflow in 64 bits
    if (total < kMinPoints || total > kMaxPoints) return {StoreStatus::OutOfRange, 0};
  }
  // Writing the computed total instead of an increment loses no update, since the transaction has
  // held the write lock since before the total was read.
  Statement credit =
      writer_->Prepare("UPDATE users SET points = ?2, last_award_at = ?3 WHERE id = ?1");
  if (!credit.valid()) return {};
  credit.Bind(1, userId);
  credit.Bind(2, total);
  credit.Bind(3, now);
  // Reaching SQLITE_DONE ends the update, so it is no longer active when Commit() runs.
  if (credit.Step() != SQLITE_DONE) return {writer_->Fail("crediting points"), 0};
  if (!transaction.Commit()) return {writer_->Fail("crediting points"), 0};
  return {StoreStatus::Ok, total};
}

// Applies the same session test as AwardPoints() but on a reader, so it does not wait for
// writeMutex_. It does not extend the session.
StoreStatus SqliteStorage::ConfirmSession(std::string_view name, std::string_view tokenHash, int64_t now) {
  auto reader = Read();
  if (!reader) return StoreStatus::Failed;
  Statement find = reader->Prepare(
      "SELECT 1 FROM users JOIN sessions ON sessions.user_id = users.id"
      " WHERE users.name = ?1 AND sessions.token_hash = ?2 AND sessions.expires_at > ?3");
  if (!find.valid()) return StoreStatus::Failed;
  find.Bind(1, name);
  find.Bind(2, tokenHash);
  find.Bind(3, now);
  const int rc = find.Step();
  if (rc == SQLITE_DONE) return StoreStatus::Denied;
  if (rc != SQLITE_ROW) return reader->Fail("finding a session");
  return StoreStatus::Ok;
}

StoreStatus SqliteStorage::RegisterRoom(std::string_view code, int64_t now) {
  std::lock_guard lock(writeMutex_);
  // Registering a known code starts that room afresh: no players, no map and new times. The row
  // keeps its id.
  Statement upsert = writer_->Prepare(
      "INSERT INTO rooms (code, players, registered_at, counted_at) VALUES (?1, 0, ?2, ?2)"
      " ON CONFLICT (code) DO UPDATE SET players = 0, registered_at = ?2, counted_at = ?2, map = ''");
  if (!upsert.valid()) return StoreStatus::Failed;
  upsert.Bind(1, code);
  upsert.Bind(2, now);
  if (upsert.Step() != SQLITE_DONE) return writer_->Fail("registering a room");
  return StoreStatus::Ok;
}

StoreResult<int64_t> SqliteStorage::CountPlayers(std::string_view code, int delta, int64_t now,
                                                 int64_t freshSince) {
  if (delta < -1 || delta > 1) throw std::invalid_argument("CountPlayers takes a delta of -1, 0 or 1");
  // Asking with 0 just reads: it needs no write lock and leaves counted_at alone, so polling does
  // not keep a room alive.
  if (delta == 0) {
    auto reader = Read();
    if (!reader) return {};
    Statement check =
        reader->Prepare("SELECT players FROM rooms WHERE code = ?1 AND counted_at >= ?2");
    if (!check.valid()) return {};
    check.Bind(1, code);
    check.Bind(2, freshSince);
    const int rc = check.Step();
    if (rc == SQLITE_ROW) return {StoreStatus::Ok, check.Int(0)};
    if (rc == SQLITE_DONE) return {StoreStatus::NotFound, 0};
    return {reader->Fail("counting players"), 0};
  }
  std::lock_guard lock(writeMutex_);
  // The count is clamped, not refused: leaving a room with 0 players gives MAX(-1, 0) = 0. A
  // successful count renews counted_at. The freshness test sits in the same statement, so a stale
  // room cannot be revived by a late count.
  Statement update = writer_->Prepare(
      "UPDATE rooms SET players = MIN(MAX(players + ?2, 0), 2147483647), counted_at = ?3"
      " WHERE code = ?1 AND counted_at >= ?4 RETURNING players");
  if (!update.valid()) return {};
  update.Bind(1, code);
  update.Bind(2, int64_t{delta});
  update.Bind(3, now);
  update.Bind(4, freshSince);
  const int rc = update.Step();
  // Covers both an unknown code and a room last counted before freshSince.
  if (rc == SQLITE_DONE) return {StoreStatus::NotFound, 0};
  if (rc != SQLITE_ROW) return {writer_->Fail("counting players"), 0};
  const int64_t players = update.Int(0);
  if (update.Step() != SQLITE_DONE) return {writer_->Fail("counting players"), 0};
  return {StoreStatus::Ok, players};
}

// Sets the map of a room that is still fresh. counted_at stays as it was, so this does not prolong
// the room's life.
StoreStatus SqliteStorage::SetRoomMap(std::string_view code, std::string_view map, int64_t freshSince) {
  std::lock_guard lock(writeMutex_);
  Statement update = writer_->Prepare("UPDATE rooms SET map = ?2 WHERE code = ?1 AND counted_at >= ?3");
  if (!update.valid()) return StoreStatus::Failed;
  update.Bind(1, code);
  update.Bind(2, map);
  update.Bind(3, freshSince);
  if (update.Step() != SQLITE_DONE) return writer_->Fail("recording a room's map");
  return sqlite3_changes64(writer_->db()) > 0 ? StoreStatus::Ok : StoreStatus::NotFound;
}

StoreResult<std::vector<RoomRow>> SqliteStorage::OpenRooms(int64_t freshSince) {
  auto reader = Read();
  if (!reader) return {};
  // Stale rooms are filtered out here, so the list is right even before ExpireRooms() has deleted
  // them. Oldest registrations come first, with id settling ties.
  Statement list = reader->Prepare(
      "SELECT code, players, map FROM rooms WHERE counted_at >= ?1 ORDER BY registered_at, id");
  if (!list.valid()) return {};
  list.Bind(1, freshSince);
  StoreResult<std::vector<RoomRow>> result{StoreStatus::Ok, {}};
  int rc;
  while ((rc = list.Step()) == SQLITE_ROW) result.value.push_back({list.Text(0), list.Int(1), list.Text(2)});
  if (rc != SQLITE_DONE) return {reader->Fail("listing rooms"), {}};
  return result;
}

StoreResult<int64_t> SqliteStorage::ExpireRooms(int64_t freshSince) {
  std::lock_guard lock(writeMutex_);
  // The exact opposite of the `counted_at >= freshSince` test used elsewhere: with freshSince at
  // 1000, a room counted at 1000 stays and one counted at 999 goes.
  Statement expire = writer_->Prepare("DELETE FROM rooms WHERE counted_at < ?1");
  if (!expire.valid()) return {};
  expire.Bind(1, freshSince);
  if (expire.Step() != SQLITE_DONE) return {writer_->Fail("expiring rooms"), 0};
  // The change count belongs to the connection and the next write replaces it, so it is read while
  // the lock is still held.
  return {StoreStatus::Ok, sqlite3_changes64(writer_->db())};
}

StoreResult<int64_t> SqliteStorage::ExpireServedVideos(int64_t servedBeforeMs) {
  std::lock_guard lock(writeMutex_);
  // Deletes by serving time whether or not the reward was claimed. ClaimReward() then answers
  // NotFound for these ids.
  Statement expire = writer_->Prepare("DELETE FROM ad_views WHERE served_at_ms < ?1");
  if (!expire.valid()) return {};
  expire.Bind(1, servedBeforeMs);
  if (expire.Step() != SQLITE_DONE) return {writer_->Fail("expiring served videos"), 0};
  return {StoreStatus::Ok, sqlite3_changes64(writer_->db())};
}

StoreStatus SqliteStorage::CountAdEvent(std::string_view unit, int64_t day, AdEvent event) {
  // One statement per column: the column name cannot be a parameter.
  const char* sql = nullptr;
  switch (event) {
    case AdEvent::BannerImpression:
      // The first event for a unit and day inserts a row with this count at 1 and the others at
      // their default of 0. Later ones hit the primary key and add 1 within the same statement, so
      // simultaneous events are not lost.
      sql = "INSERT INTO ad_counts (unit, day, banner_impressions) VALUES (?1, ?2, 1)"
            " ON CONFLICT (unit, day) DO UPDATE SET banner_impressions = banner_impressions + 1";
      break;
    case AdEvent::VideoImpression:
      sql = "INSERT INTO ad_counts (unit, day, video_impressions) VALUES (?1, ?2, 1)"
            " ON CONFLICT (unit, day) DO UPDATE SET video_impressions = video_impressions + 1";
      break;
    case AdEvent::CompletedView:
      sql = "INSERT INTO ad_counts (unit, day, completed_views) VALUES (?1, ?2, 1)"
            " ON CONFLICT (unit, day) DO UPDATE SET completed_views = completed_views + 1";
      break;
    case AdEvent::Reward:
      sql = "INSERT INTO ad_counts (unit, day, rewards) VALUES (?1, ?2, 1)"
            " ON CONFLICT (unit, day) DO UPDATE SET rewards = rewards + 1";
      break;
  }
  std::lock_guard lock(writeMutex_);
  Statement count = writer_->Prepare(sql);
  if (!count.valid()) return StoreStatus::Failed;
  count.Bind(1, unit);
  count.Bind(2, day);
  if (count.Step() != SQLITE_DONE) return writer_->Fail("counting an ad event");
  return StoreStatus::Ok;
}

StoreResult<AdCounts> SqliteStorage::AdCountsFor(std::string_view unit, int64_t day) {
  auto reader = Read();
  if (!reader) return {};
  Statement read = reader->Prepare(
      "SELECT banner_impressions, video_impressions, completed_views, rewards FROM ad_counts"
      " WHERE unit = ?1 AND day = ?2");
  if (!read.valid()) return {};
  read.Bind(1, unit);
  read.Bind(2, day);
  const int rc = read.Step();
  // Rows appear with the first event, so a missing one means that nothing was counted: Ok with
  // zeros, not NotFound.
  if (rc == SQLITE_DONE) return {StoreStatus::Ok, {}};
  if (rc != SQLITE_ROW) return {reader->Fail("reading ad counts"), {}};
  return {StoreStatus::Ok, AdCounts{read.Int(0), read.Int(1), read.Int(2), read.Int(3)}};
}

StoreStatus SqliteStorage::RecordServedVideo(const ServedVideo& video) {
  std::lock_guard lock(writeMutex_);
  // rewarded_at_ms is left out and so starts as NULL, which is how ClaimReward() recognises an
  // unclaimed video.
  Statement insert = writer_->Prepare(
      "INSERT INTO ad_views (id, unit, user, creative, served_at_ms, watch_ms, reward_amount,"
      " reward_type) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  if (!insert.valid()) return StoreStatus::Failed;
  insert.Bind(1, video.id);
  insert.Bind(2, video.unit);
  insert.Bind(3, video.user);
  insert.Bind(4, video.creative);
  insert.Bind(5, video.servedAtMs);
  insert.Bind(6, video.watchMs);
  insert.Bind(7, video.rewardAmount);
  insert.Bind(8, video.rewardType);
  const int rc = insert.Step();
  if (rc == SQLITE_DONE) return StoreStatus::Ok;
  if (rc == SQLITE_CONSTRAINT_PRIMARYKEY || rc == SQLITE_CONSTRAINT_UNIQUE) return StoreStatus::Conflict;
  return writer_->Fail("recording a served video");
}

StoreResult<ServedVideo> SqliteStorage::ClaimReward(std::string_view id, int64_t nowMs) {
  std::lock_guard lock(writeMutex_);
  // One statement settles the claim, so another process on the same file cannot win twice;
  // only when it changes nothing is the video read to say why.
  {
    // A video served at 1000 ms with 5000 ms to watch can be claimed from 6000 on; at 5999 nothing
    // matches. Setting rewarded_at_ms makes the IS NULL test fail for later claims.
    Statement claim = writer_->Prepare(
        "UPDATE ad_views SET rewarded_at_ms = ?2 WHERE id = ?1 AND rewarded_at_ms IS NULL"
        " AND served_at_ms + watch_ms <= ?2"
        " RETURNING unit, user, creative, served_at_ms, watch_ms, reward_amount, reward_type");
    if (!claim.valid()) return {};
    claim.Bind(1, id);
    claim.Bind(2, nowMs);
    const int rc = claim.Step();
    if (rc == SQLITE_ROW) {
      // The values are copied out before the next step, which discards the returned row. The last
      // field is nowMs, the time just stored.
      ServedVideo video{std::string(id), claim.Text(0), claim.Text(1), claim.Text(2), claim.Int(3),
                        claim.Int(4),    claim.Real(5), claim.Text(6), nowMs};
      if (claim.Step() != SQLITE_DONE) return {writer_->Fail("claiming a reward"), {}};
      return {StoreStatus::Ok, video};
    }
    if (rc != SQLITE_DONE) return {writer_->Fail("claiming a reward"), {}};
  }
  Statement find = writer_->Prepare(
      "SELECT unit, user, creative, served_at_ms, watch_ms, reward_amount, reward_type,"
      " rewarded_at_ms FROM ad_views WHERE id = ?1");
  if (!find.valid()) return {};
  find.Bind(1, id);
  const int rc = find.Step();
  if (rc == SQLITE_DONE) return {StoreStatus::NotFound, {}};
  if (rc != SQLITE_ROW) return {writer_->Fail("finding a served video"), {}};
  ServedVideo video{std::string(id), find.Text(0), find.Text(1), find.Text(2), find.Int(3),
                    find.Int(4),     find.Real(5), find.Text(6), find.Int(7)};
  // The claim failed although the video exists: with no reward time it was too early, otherwise it
  // had been claimed before. The video goes back in both cases, with a reward time of 0 when
  // unclaimed.
  return {find.IsNull(7) ? StoreStatus::TooEarly : StoreStatus::Conflict, video};
}

// Stores `candidate` if the file has no key yet and returns the key that is stored. The first
// candidate wins for good, so callers must sign with the returned key, not with the one they
// passed.
StoreResult<std::string> SqliteStorage::SigningKey(std::string_view candidate) {
  std::lock_guard lock(writeMutex_);
  {
    Statement insert = writer_->Prepare(
        "INSERT INTO ad_key (id, secret) VALUES (1, ?1) ON CONFLICT (id) DO NOTHING");
    if (!insert.valid()) return {};
    insert.Bind(1, candidate);
    if (insert.Step() != SQLITE_DONE) return {writer_->Fail("storing the signing key"), {}};
  }
  // Read back even after an insert, because DO NOTHING also ends in SQLITE_DONE and does not tell
  // which key is in place.
  Statement read = writer_->Prepare("SELECT secret FROM ad_key WHERE id = 1");
  if (!read.valid()) return {};
  if (read.Step() != SQLITE_ROW) return {writer_->Fail("reading the signing key"), {}};
  return {StoreStatus::Ok, read.Text(0)};
}

}  // namespace rumble::backend
