#pragma once
// Helpers shared by the two list screens: reading the backend's JSON rows and replacing
// the rows of a container.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/core/vec.h"

namespace rumble {

class Engine;
class GameObject;

namespace list_rows {

// A list's line while the backend is still to answer.
inline constexpr char kLoading[] = "Loading...";

// The reply's top-level array; an empty array for an empty reply, nullopt (logged) for
// anything else.
std::optional<nlohmann::json> ParseRows(Engine& engine, const std::string& reply, const char* what);
// A member of a row as text: strings as they are, numbers in decimal, "" when missing.
std::string MemberText(const nlohmann::json& row, const char* key);
// Removes every child of `parent` (at the end of the frame; they stop counting at once).
void Clear(Engine& engine, GameObject& parent);
// A copy of the row template under `parent`, `index` steps down from the container's
// pivot; null (logged by the engine) when there is no such template.
GameObject* MakeRow(Engine& engine, const std::string& templatePath, GameObject& parent, int index, Vec3 step);

}  // namespace list_rows
}  // namespace rumble
