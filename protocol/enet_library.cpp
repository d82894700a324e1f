/*
 * Counts ENet's users under a mutex, so the first acquire initialises it and the last release
 * shuts it down, and separately caps the resend waits of connected peers.
 */
#include "protocol/enet_library.h"

#include <algorithm>
#include <mutex>

#include <enet/enet.h>

namespace rumble::protocol {
namespace {
std::mutex gMutex;
int gUsers = 0;
}  // namespace

bool AcquireEnet() {
  std::lock_guard lock(gMutex);
  if (gUsers == 0 && enet_initialize() != 0) return false;
  ++gUsers;
  return true;
}

void ReleaseEnet() {
  std::lock_guard lock(gMutex);
  if (gUsers > 0 && --gUsers == 0) enet_deinitialize();
}

void BoundResendWaits(ENetPeer* peer) {
  if (peer->state != ENET_PEER_STATE_CONNECTED && peer->state != ENET_PEER_STATE_DISCONNECT_LATER) return;
  // A round trip of 900 ms with variance 100 gives 1300, above the 1000 floor; waits already
  // shorter stay as they are.
  const uint32_t most = std::max<uint32_t>(kMostResendWaitMs, peer->roundTripTime + 4 * peer->roundTripTimeVariance);
  ENetList& sent = peer->sentReliableCommands;
  for (ENetListIterator it = enet_list_begin(&sent); it != enet_list_end(&sent); it = enet_list_next(it)) {
    auto* command = reinterpret_cast<ENetOutgoingCommand*>(it);
    command->roundTripTimeout = std::min(command->roundTripTimeout, most);
  }
}

}  // namespace rumble::protocol
