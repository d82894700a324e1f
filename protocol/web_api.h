// The web backend's requests as the game sends them: seven GET endpoints, the names of their
// query parameters and reply members, and the one escaping rule for query values. Both the
// backend's routes and the game's backend client are written against this header, so the two
// cannot drift apart. Plain text only: no engine, no HTTP library.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rumble::web_api {

// --- endpoint paths, appended directly to the backend's base address ---------------------
inline constexpr char kTopPlayersPath[] = "/getdata.php";          // leaderboard, best first
inline constexpr char kRoomsPath[] = "/GetRoomsList.php";          // open rooms
inline constexpr char kRoomPlayersPath[] = "/UpdatePlayersNumbers.php";  // count a room's players
inline constexpr char kInsertUserPath[] = "/insertUser.php";       // register an account
inline constexpr char kUpdateScorePath[] = "/UpdateScore.php";     // read or credit points
inline constexpr char kInsertRoomPath[] = "/insertRoom.php";       // register a room code
inline constexpr char kCheckUserPath[] = "/checkuser.php";         // log in

// --- query parameters -------------------------------------------------------------------
inline constexpr char kCodeParam[] = "code";                  // room players: the room code
inline constexpr char kModeParam[] = "mode";                  // room players: one of the modes below
inline constexpr char kMapParam[] = "map";                    // room players, optional: the room's map now
inline constexpr char kUsernameParam[] = "username";          // insert user, check user
inline constexpr char kPasswordParam[] = "password";          // insert user, check user
inline constexpr char kNameParam[] = "name";                  // update score: the account
inline constexpr char kPointsParam[] = "points";              // update score: "0" reads the total
inline constexpr char kSessionParam[] = "session";            // update score, rewarded ad: the login's session
inline constexpr char kRoomPasswordParam[] = "roompassword";  // insert room: the room code

// Values of kModeParam, spelled exactly so.
inline constexpr char kModeIncrease[] = "increase";
inline constexpr char kModeDecrease[] = "decrease";
inline constexpr char kModeCheck[] = "Check";

// --- reply members ----------------------------------------------------------------------
inline constexpr char kPlayerNameMember[] = "PlayerName";  // leaderboard row
inline constexpr char kPointsMember[] = "Points";          // leaderboard row, check-user row
inline constexpr char kCodeMember[] = "Code";              // room row
inline constexpr char kPlayersMember[] = "Players";        // room row
inline constexpr char kMapMember[] = "Map";                // room row, once its master has told it
inline constexpr char kSessionMember[] = "Session";        // check-user row: the new session

// True for a parameter whose value is a secret: a password, a room code that admits to a
// room, or a session. Logs show such values as "***".
bool IsSecretParam(std::string_view key);

// A query value as the game sends it: its UTF-8 bytes one by one, a space as "+"; a byte
// below 32 or above 126 and each of  @ & ; : < > = ? " ' / \ ! # % + $ , { } | ^ [ ] `  as "%"
// and two lowercase hex digits; every other byte as it is. An empty value stays empty.
std::string EscapeQueryValue(std::string_view value);

using Query = std::vector<std::pair<std::string, std::string>>;

// `path`, then "?" and the pairs as key=escaped value joined by "&"; just `path` for none.
std::string RequestTarget(std::string_view path, const Query& query);

// A credential ("user:password") as HTTP Basic authentication carries it: its bytes in 7-bit
// ASCII, each byte outside ASCII written as "?". Every client and the backend use this one form.
std::string BasicCredentialBytes(std::string_view credential);
// The "Authorization" header value: "Basic " and the standard Base64 ("=" padding) of those bytes.
std::string BasicAuthorization(std::string_view credential);

}  // namespace rumble::web_api
