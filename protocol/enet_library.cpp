/*
 * Counts ENet's users under a mutex, so the first one starts the library and the last one shuts it
 * down.
 */
#include "protocol/enet_library.h"

#include <mutex>

#include <enet/enet.h>

namespace rumble::protocol {
namespace {
std::mutex gMutex;
int gUsers = 0;
}  // namespace

bool AcquireEnet() {
  std::lock_guard lock(gMutex);
  // A failed start leaves the count at 0, so the next caller tries again.
  if (gUsers == 0 && enet_initialize() != 0) return false;
  ++gUsers;
  return true;
}

void ReleaseEnet() {
  std::lock_guard lock(gMutex);
  if (gUsers > 0 && --gUsers == 0) enet_deinitialize();
}

}  // namespace rumble::protocol
