#pragma once
// The game's only client of the web backend: seven GET requests, each with the same Basic
// "Authorization" header, each turning a failure into a fixed value ("" for texts, -1 for
// integers, false, or a message) and writing the error to the log. Each request comes in two
// forms: one that waits for the reply and returns it, and one that hands it to a callback,
// which lets a windowed game go on drawing frames while the backend answers (see
// BackendEndpoint::background).
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/ref.h"

namespace rumble {

class Engine;
class GameObject;

class DatabaseManager : public Component {
 public:
  // --- settings (the scene's; empty ones are taken from the engine's BackendEndpoint) ---
  std::string url;                 // base address, no trailing "/"
  std::string backendCredential;   // "user:password"; never logged
  std::chrono::milliseconds timeout{0};  // 0: the endpoint's
  Ref<GameObject> ButtonsMenu;     // hidden after every successful UpdateRoomPlayers

  void Awake() override;

  // --- the seven requests -------------------------------------------------------------
  // The leaderboard's JSON text, best first; "" on failure.
  std::string GetTopPlayers();
  // The open rooms' JSON text; "" on failure.
  std::string GetRooms();
  // `mode` is "increase", "decrease" or "Check"; the room's player count, -1 on failure.
  int32_t UpdateRoomPlayers(const std::string& code, const std::string& mode);
  // "successful", or "Username is already in use" when the name is taken or the request failed.
  std::string InsertUser(const std::string& username, const std::string& password);
  // Adds `points` to the user's total and answers the new total; -1 on failure. "0" reads
  // the total; any other value goes with the session of the last login when it was `name`'s
  // (the backend refuses a change without it).
  int32_t UpdatePoints(const std::string& name, const std::string& points);
  // Registers a room code as open; the reply is not read, so the request does not wait when
  // the engine's requests run in the background (it still goes before any later one).
  void InsertRoom(const std::string& RoomPassword);
  // The room's master tells the map the room plays on, for the room list (a "Check" of the
  // room's players that carries the map). Like InsertRoom, it does not wait for the reply.
  void ReportRoomMap(const std::string& code, const std::string& map);
  // True when the backend accepts the name and password; then MyPoints of the account
  // holds the user's points, and the reply's session is kept in memory (for the whole
  // engine, every scene's DatabaseManager) until the next login or ForgetSession. A refused
  // login, or one of another user, forgets the session kept before.
  bool CheckUser(const std::string& username, const std::string& password);

  // Drops the kept session (logout).
  void ForgetSession();

  // The user and session of the engine's last accepted login; both empty when there is none.
  // Other services of the backend (the ad server) take it as proof of who plays.
  struct Session {
    std::string user;
    std::string token;  // never logged
  };
  static Session KeptSession(Engine& engine);

  // --- the same requests, answered through a callback -----------------------------------
  // Each gives `done` (which may be empty) the value the waiting form returns. When the
  // engine's backend requests run in the background, the call returns at once and `done`
  // runs in a later frame, on the main thread, replies in the order the requests were made;
  // otherwise the request waits and `done` runs before the call returns. `done` runs even
  // if this component is gone by then: a callback checks its own objects.
  void GetTopPlayers(std::function<void(std::string)> done);
  void GetRooms(std::function<void(std::string)> done);
  void UpdateRoomPlayers(const std::string& code, const std::string& mode, std::function<void(int32_t)> done);
  void InsertUser(const std::string& username, const std::string& password, std::function<void(std::string)> done);
  void UpdatePoints(const std::string& name, const std::string& points, std::function<void(int32_t)> done);
  void CheckUser(const std::string& username, const std::string& password, std::function<void(bool)> done);

 private:
  using Query = std::vector<std::pair<std::string, std::string>>;
  using Reply = std::function<void(std::optional<std::string>)>;
  // What a failed request means to its caller. A points read of a name the backend keeps no
  // points for (a new player's) answers 404: the normal case, not an error to log as one.
  enum class Missing { Error, Normal };
  // The reply body, or nullopt after logging why the request failed.
  std::optional<std::string> Request(std::string_view path, const Query& query, Missing missing = Missing::Error);
  // The same, handed to `then` (in a later frame when requests run in the background).
  void Send(std::string_view path, const Query& query, Reply then, Missing missing = Missing::Error);
  Query PointsQuery(const std::string& name, const std::string& points);
};

}  // namespace rumble
