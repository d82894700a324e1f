#pragma once
// The properties the game keeps on a room: the map and the game mode with its parameter.
// The master client writes them in the lobby (or a bot match's host does); every client
// reads them when the match scene starts, and the lobby shows them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "platform/net/network.h"

namespace rumble {

// How a match is won. The value is what the room property `room_keys::kGameMode` holds.
enum class GameModeType : int32_t { ScoreBased = 0, TimeBased = 1 };

namespace room_keys {
inline constexpr char kMap[] = "map";                    // string: a file name of "Maps"
inline constexpr char kGameMode[] = "gamemode";          // int32: a GameModeType
inline constexpr char kGameModeProp[] = "gamemodeprop";  // int32: kills to win, or seconds of play
// The running match, kept by the master so that any member can carry on or catch up:
inline constexpr char kStartTime[] = "starttime";  // float: when play began, on the room's clock
inline constexpr char kScores[] = "scores";        // string: the kills of each roster index, "2,0,1"
inline constexpr char kWinner[] = "winner";        // int32: the winner's roster index, -1 while playing
// bool: true from the lobby's start until the master is back in the lobby, so that whoever
// joins meanwhile is told the others are playing.
inline constexpr char kPlaying[] = "playing";
}  // namespace room_keys

// The mode and its parameter, as one write.
inline Properties GameModeProperties(GameModeType mode, int32_t modeProp) {
  return {{room_keys::kGameMode, static_cast<int32_t>(mode)}, {room_keys::kGameModeProp, modeProp}};
}

// Map, mode and parameter: a match's whole settings, as one write.
inline Properties MatchProperties(const std::string& map, GameModeType mode, int32_t modeProp) {
  Properties values = GameModeProperties(mode, modeProp);
  values.emplace(room_keys::kMap, map);
  return values;
}

// A room property of the room `net` is in, when it is there with the type asked for.
inline std::optional<int32_t> RoomInt(const Network& net, const char* key) {
  const PropValue* v = net.RoomProperty(key);
  const int32_t* i = v ? std::get_if<int32_t>(v) : nullptr;
  return i ? std::optional<int32_t>(*i) : std::nullopt;
}
inline std::optional<float> RoomFloat(const Network& net, const char* key) {
  const PropValue* v = net.RoomProperty(key);
  const float* f = v ? std::get_if<float>(v) : nullptr;
  return f ? std::optional<float>(*f) : std::nullopt;
}
inline std::optional<bool> RoomBool(const Network& net, const char* key) {
  const PropValue* v = net.RoomProperty(key);
  const bool* b = v ? std::get_if<bool>(v) : nullptr;
  return b ? std::optional<bool>(*b) : std::nullopt;
}
inline std::optional<std::string> RoomText(const Network& net, const char* key) {
  const PropValue* v = net.RoomProperty(key);
  const std::string* s = v ? std::get_if<std::string>(v) : nullptr;
  return s ? std::optional<std::string>(*s) : std::nullopt;
}

// The kills of `room_keys::kScores` ("2,0,1"), one entry per roster index; an entry that is
// not a count of kills (empty, not a whole number, negative, past int32) is nullopt.
inline std::vector<std::optional<int32_t>> ParseScores(std::string_view text) {
  std::vector<std::optional<int32_t>> scores;
  if (text.empty()) return scores;
  while (true) {
    const size_t comma = text.find(',');
    const auto kills = text::ParseInteger<int32_t>(text.substr(0, comma));
    scores.push_back(kills && *kills >= 0 ? kills : std::nullopt);
    if (comma == std::string_view::npos) return scores;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace rumble
