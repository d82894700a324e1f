#pragma once
// ENet needs initialising once per process, however many hosts use it: the
// room server, the game's client transports and tests may all live in one
// process. Each user acquires it and releases it when done.
#include <cstdint>

typedef struct _ENetPeer ENetPeer;

namespace rumble::protocol {

// False when ENet cannot be initialised; then nothing was acquired.
bool AcquireEnet();
void ReleaseEnet();

// ENet doubles a reliable command's wait before each resend without end, and an
// acknowledgement of any later command keeps the peer from timing out. So one command lost a
// few times in a row (a cut, a burst of loss) waits seconds, then tens of seconds, while all
// that was sent after it waits at the far end, held out of order and undelivered; once that
// hold reaches the far end's cap (ENetHost::maximumWaitingData) the missing command itself is
// refused every time it comes, and the link stays up with nothing delivered for ever.
// Bounding the wait makes a command come again within about a second of its last copy (never
// sooner than ENet's own first wait for the link's round trip), so what a lost stretch held
// back arrives soon after the link is back, long before any hold is full.
inline constexpr uint32_t kMostResendWaitMs = 1000;
// Bounds the waits of the reliable commands the peer has in flight; call it more often than
// once per kMostResendWaitMs. A silent peer still times out by enet_peer_timeout's maximum.
void BoundResendWaits(ENetPeer* peer);

}  // namespace rumble::protocol
