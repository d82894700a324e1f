#pragma once
// The game's only client of the web backend: seven blocking GET requests, each with the
// same Basic "Authorization" header, each turning a failure into a fixed value ("" for
// texts, -1 for integers, false, or a message) and writing the error to the log. Requests
// block the frame until they finish or time out; keep the time-out short.
#include <chrono>
#include <cstdint>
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
  // Registers a room code as open; the reply is not read.
  void InsertRoom(const std::string& RoomPassword);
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

  // --- the request rules, for the tests ---------------------------------------------
  // "Basic " and the Base64 of the credential's bytes in 7-bit ASCII (others become "?").
  static std::string AuthorizationValue(std::string_view credential);

 private:
  using Query = std::vector<std::pair<std::string, std::string>>;
  // The reply body, or nullopt after logging why the request failed.
  std::optional<std::string> Request(std::string_view path, const Query& query);
  // An integer reply, or nullopt after logging that it is not one.
  std::optional<int32_t> IntegerReply(std::string_view path, const std::optional<std::string>& body);
};

}  // namespace rumble
