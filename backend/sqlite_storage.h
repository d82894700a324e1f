// Storage on one SQLite file in WAL mode. Readers take a connection from a pool so that
// they run side by side; writers share one connection under a mutex, so request threads
// never fight over SQLite's write lock (busy_timeout still covers other processes).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "backend/storage.h"

namespace rumble::backend {

struct SqliteOptions {
  std::string path;             // the database file, created with its schema when missing
  int busyTimeoutMs = 5000;     // how long to wait for a lock held by another process
  bool fullSync = true;         // fsync every commit (FULL); NORMAL survives a crash of the
                                // process but may lose the last commits on power loss
};

class SqliteStorage final : public Storage {
 public:
  // The schema version this program writes; older files are migrated at open.
  static constexpr int kSchemaVersion = 5;

  // Opens the file and creates or migrates its schema. Returns nullptr and fills `error`
  // when the file cannot be opened, is not a database, or has a newer schema.
  static std::unique_ptr<SqliteStorage> Open(const SqliteOptions& options, std::string* error);
  ~SqliteStorage() override;

  // The schema version stored in the file (for tests and the start-up log).
  int SchemaVersion();

  StoreStatus CreateUser(std::string_view name, std::string_view passwordHash) override;
  StoreResult<UserRecord> FindUser(std::string_view name) override;
  StoreStatus SetPasswordHash(std::string_view name, std::string_view passwordHash) override;
  StoreResult<int64_t> AddPoints(std::string_view name, int64_t delta) override;
  StoreResult<std::vector<LeaderboardRow>> TopUsers(int limit) override;

  StoreStatus CreateSession(std::string_view name, std::string_view tokenHash, int64_t expiresAt,
                            int64_t now) override;
  StoreResult<int64_t> AwardPoints(std::string_view name, std::string_view tokenHash,
                                   int64_t points, int64_t now, int64_t interval) override;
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

  class Connection;

 private:
  explicit SqliteStorage(SqliteOptions options);

  std::unique_ptr<Connection> Connect(std::string* error);
  bool Migrate(Connection& connection, std::string* error);

  // A pooled reader, handed back when the lease ends.
  class ReadLease;
  ReadLease Read();

  SqliteOptions options_;
  std::mutex writeMutex_;
  std::unique_ptr<Connection> writer_;
  std::mutex poolMutex_;
  std::vector<std::unique_ptr<Connection>> idleReaders_;
};

}  // namespace rumble::backend
