#pragma once
// Fixed network view ids of the scene objects that every client has: a call
// sent through one of them reaches the same component on every client.
// Networked objects get their ids from the room service (1000 and up).
#include <cstdint>

namespace rumble {

inline constexpr int32_t kNetworkManagerViewId = 1;  // "_NetworkManager", kept across scene loads
inline constexpr int32_t kMenuControllerViewId = 2;  // the menu scene's controller and lobby
inline constexpr int32_t kGameManagerViewId = 3;     // the game scene's match controller
inline constexpr int32_t kPlayerManagerViewId = 4;   // the game scene's roster

}  // namespace rumble
