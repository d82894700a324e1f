#pragma once
// A programmer's mistake found at run time, in code the room service runs. The check stays on in
// every build and throws instead of aborting: the service catches it where one room or one
// connection is served, logs it and closes that room or connection, and serves everyone else on.
// Outside input is never checked this way; it is refused with a code (see room_server.h).
#include <stdexcept>

namespace rumble {

class InvariantBroken : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// Throws InvariantBroken naming the check and where it is.
[[noreturn]] void BreakInvariant(const char* what, const char* file, int line);

}  // namespace rumble

#define RUMBLE_INVARIANT(condition, what) \
  ((condition) ? static_cast<void>(0) : ::rumble::BreakInvariant(what, __FILE__, __LINE__))
