#pragma once
// The directory in Redis, for several room servers: each registers its shards with a time to
// live and refreshes it, so a server that stops or dies drops out within a few seconds and its
// rooms leave the list. Placement and seats are Lua scripts, atomic in Redis. A Redis that
// goes away leaves running rooms alone: creates and joins get a clear refusal until the
// directory reconnects by itself, and then it tells Redis again about every room it holds.

#include <cstdint>
#include <memory>
#include <string>

#include "server/directory.h"

namespace rumble::server {

struct RedisDirectoryOptions {
  std::string host = "127.0.0.1";
  uint16_t port = 6379;
  double registrationSeconds = 3.0;  // a server not heard from for this long is gone
  double refreshSeconds = 1.0;       // how often a server says it is still there
  double listSeconds = 0.25;         // how often the room list is read back
  double connectTimeoutSeconds = 0.2;
  double commandTimeoutSeconds = 0.25;  // a shard waits this long at most, once, for a Redis that hangs
  double reconnectSeconds = 1.0;     // the least time between two attempts to reconnect
};

// Connects in the background; a directory that cannot reach Redis yet refuses placements.
std::unique_ptr<Directory> MakeRedisDirectory(const RedisDirectoryOptions& options);

}  // namespace rumble::server
