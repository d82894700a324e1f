/*
 * Builds the message of a broken check, such as "too many arguments (file:line)", and throws it.
 */
#include "protocol/invariant.h"

#include <string>

namespace rumble {

void BreakInvariant(const char* what, const char* file, int line) {
  throw InvariantBroken(std::string(what) + " (" + file + ":" + std::to_string(line) + ")");
}

}  // namespace rumble
