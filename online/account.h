#pragma once
// The account values the whole game reads, one set per engine: the logged-in user's name
// (`Myname` of UsersManager) and the points read at the last login (`MyPoints` of
// TopPlayers). Small on purpose: the match HUD reads these without the account screens.
#include <cstdint>
#include <string>

#include "platform/core/engine.h"

namespace rumble {

struct AccountStatics {
  std::string Myname;    // "" until a login is saved or restored; kept across scene loads
  int32_t MyPoints = 0;  // written by DatabaseManager::CheckUser
};

// The account values of the engine being stepped (or of `engine`).
inline AccountStatics& Account(Engine& engine = Engine::Current()) { return engine.Globals<AccountStatics>(); }

}  // namespace rumble
