#pragma once
// ENet needs initialising once per process, however many hosts use it: the
// room server, the game's client transports and tests may all live in one
// process. Each user acquires it and releases it when done.
namespace rumble::protocol {

// False when ENet cannot be initialised; then nothing was acquired.
bool AcquireEnet();
void ReleaseEnet();

}  // namespace rumble::protocol
