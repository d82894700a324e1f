#pragma once
// The fixed view ids of the scene views: every client builds these objects in its scenes
// with the same id, so a remote call sent through one reaches the same component everywhere.
// Networked objects get their ids from the room service (1000 and above).
#include <cstdint>

namespace rumble::view_ids {

inline constexpr int32_t kNetworkManager = 1;  // kept across scene loads
inline constexpr int32_t kMenuController = 2;  // menu scene: the menu controller and its lobby
inline constexpr int32_t kGameManager = 3;     // game scene: the match controller
inline constexpr int32_t kPlayerManager = 4;   // game scene: the roster

}  // namespace rumble::view_ids
