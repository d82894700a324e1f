#pragma once
// Helpers shared by the two list screens: reading the backend's JSON rows and replacing
// the rows of a container.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/core/object.h"
#include "platform/core/ref.h"
#include "platform/core/vec.h"
#include "platform/ui/widgets.h"

namespace rumble {

class DatabaseManager;
class Engine;

namespace list_rows {

// The parts of a list screen that its loading shows and empties.
struct ListScreenParts {
  Ref<GameObject> rows;    // every child is a row
  Ref<GameObject> screen;
  Ref<Text> loading;       // says so while the backend is still to answer
};

// Asks the backend for a list's reply and hands it to the callback (now, or in a later frame).
using Fetch = std::function<void(std::function<void(std::string reply)> done)>;
// The fetch of one of `db`'s list requests (GetTopPlayers, GetRooms); with no backend client,
// none: the list is empty. A client gone by the time it asks answers "".
Fetch FetchWith(const Ref<DatabaseManager>& db, void (DatabaseManager::*request)(std::function<void(std::string)>));

// A list screen's loading where the latest request wins: every opening asks the backend once;
// only the reply of the newest opening fills the list, and a reply for a screen that is gone
// by then is dropped. Until it comes the screen shows without rows and says it is loading.
// One per list, held by the component that owns the screen.
class LatestRequest {
 public:
  // Opens the list of `owner` (a component): asks with `fetch` (nothing to ask with: the
  // empty reply), then, for the reply of this opening only, empties the rows, lets `fill`
  // make them and shows the screen.
  template <class Owner>
  void Open(Owner& owner, const ListScreenParts& parts, const Fetch& fetch, void (Owner::*fill)(const std::string&)) {
    const uint64_t ask = ++state_->latest;
    state_->answered = false;
    auto answer = [self = Ref<Owner>(&owner), state = std::weak_ptr<State>(state_), ask, parts,
                   fill](const std::string& reply) {
      const std::shared_ptr<State> now = state.lock();
      Owner* o = self.get();
      if (!o || !now || now->latest != ask) return;
      now->answered = true;
      Show(o->engine(), parts, /*loading=*/false);
      (o->*fill)(reply);
    };
    if (fetch) fetch(answer);
    else answer("");
    if (state_->latest == ask && !state_->answered) Show(owner.engine(), parts, /*loading=*/true);
  }

 private:
  struct State {
    uint64_t latest = 0;    // the newest opening
    bool answered = false;  // its reply came
  };
  // Empties the rows and shows the screen, saying it is loading or not.
  static void Show(Engine& engine, const ListScreenParts& parts, bool loading);

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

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
