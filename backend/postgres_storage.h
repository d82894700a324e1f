// Storage on a PostgreSQL database, for several backend processes on one database. Each
// request thread leases a connection from a pool; the guarantees of Storage (one winner of a
// racing registration, exact totals under concurrent adds) come from the database itself,
// so they hold across processes.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "backend/storage.h"

typedef struct pg_conn PGconn;

namespace rumble::backend {

struct PostgresOptions {
  std::string url;          // a libpq connection string or postgresql:// URL
  int maxConnections = 16;  // opened as needed, up to this many
};

// True for the database addresses this storage takes ("postgresql://…", "postgres://…").
bool IsPostgresUrl(const std::string& text);
// The address with any password taken out, for logs.
std::string RedactedUrl(const std::string& url);

class PostgresStorage final : public Storage {
 public:
  // The schema version this program writes; older databases are migrated at open.
  static constexpr int kSchemaVersion = 5;

  // Connects and creates or migrates the schema (one process at a time, under a lock in the
  // database). Returns nullptr and fills `error` when the database cannot be reached or has
  // a newer schema.
  static std::unique_ptr<PostgresStorage> Open(const PostgresOptions& options, std::string* error);
  ~PostgresStorage() override;

  int SchemaVersion();

  StoreStatus CreateUser(std::string_view name, std::string_view passwordHash) override;
  StoreResult<UserRecord> FindUser(std::string_view name) override;
  StoreStatus SetPasswordHash(std::string_view name, std::string_view passwordHash) override;
  StoreResult<int64_t> AddPoints(std::string_view name, int64_t delta) override;
  StoreResult<std::vector<LeaderboardRow>> TopUsers(int limit) override;

  StoreStatus CreateSession(std::string_view name, std::string_view tokenHash, int64_t expiresAt,
                            int64_t now) override;
  StoreResult<int64_t> AwardPoints(std::string_view name, std::string_view tokenHash, int64_t points, int64_t now,
                                   int64_t interval) override;
  StoreStatus ConfirmSession(std::string_view name, std::string_view tokenHash, int64_t now) override;

  StoreStatus RegisterRoom(std::string_view code, int64_t now) override;
  StoreResult<int64_t> CountPlayers(std::string_view code, int delta, int64_t now,
                                    int64_t freshSince) override;
  StoreStatus SetRoomMap(std::string_view code, std::string_view map, int64_t freshSince) override;
  StoreResult<std::vector<RoomRow>> OpenRooms(int64_t freshSince) override;
  StoreResult<int64_t> ExpireRooms(int64_t freshSince) override;
  StoreResult<int64_t> ExpireServedVideos(int64_t servedBeforeMs) override;

  StoreStatus CountAdEvent(std::string_view unit, int64_t day, AdEvent event) override;
  StoreResult<AdCounts> AdCountsFor(std::string_view unit, int64_t day) override;
  StoreStatus RecordServedVideo(const ServedVideo& video) override;
  StoreResult<ServedVideo> ClaimReward(std::string_view id, int64_t nowMs) override;
  StoreResult<std::string> SigningKey(std::string_view candidate) override;

  class Lease;

 private:
  explicit PostgresStorage(PostgresOptions options);
  PGconn* Connect(std::string* error);
  bool Migrate(PGconn* connection, std::string* error);
  Lease Take();
  void Give(PGconn* connection);
  // Runs a DELETE with one time bound; how many rows went.
  StoreResult<int64_t> Delete(const char* sql, int64_t before, const char* what);

  PostgresOptions options_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::vector<PGconn*> free_;
  int open_ = 0;
};

}  // namespace rumble::backend
