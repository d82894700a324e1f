/*
 * Handles one server message at a time by visiting its variant, and splits the effects in two.
 * What the connection needs, such as phase_, masterNow_ and localIds_, changes at once. What the
 * game reads (room_, owners_, roomList_) changes inside pushed steps that each return one event,
 * so a change shows together with the event that tells of it. phase_ decides which messages count:
 * Handshaking leads to Lobby, then Entering, then InRoom, and Leaving ends back in the lobby, with
 * detours when a room lives on a shard or a lost connection is resumed.
 */
#include "platform/net/room_client.h"

#include <spdlog/spdlog.h>

#include <algorithm>

// What the room server says: each message turned into the record's new state and the events
// the game reads.

namespace rumble::net {

using namespace rumble::protocol;

// The message is taken by non-const reference because branches move strings, lists and byte data
// out of it, so the caller must not rely on its contents afterwards.
void RoomClient::OnMessage(ServerMessage& msg) {
  // Messages of a room being left are of no use any more.
  const bool roomScoped = !std::holds_alternative<s2c::Welcome>(msg) && !std::holds_alternative<s2c::RoomList>(msg) &&
                          !std::holds_alternative<s2c::RoomEntered>(msg) && !std::holds_alternative<s2c::JoinFailed>(msg) &&
                          !std::holds_alternative<s2c::Error>(msg) && !std::holds_alternative<s2c::LeftRoom>(msg) &&
                          !std::holds_alternative<s2c::Redirect>(msg);
  // A message type that is not in the list above counts as room-scoped and is dropped outside a
  // room; a new type that must work in the lobby has to be added there.
  if (roomScoped && phase_ != Phase::InRoom) return;

  // The lambda is compiled once for each message type, and a type that matches no branch is
  // ignored without notice. All branches must return void, so a "return HopHome(...)" is just a
  // call followed by leaving.
  std::visit(
      [&](auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, s2c::Welcome>) {
          // Only the answer to a handshake counts; a stray Welcome would otherwise throw a client
          // that is in a room back to the lobby.
          if (phase_ != Phase::Handshaking) return;
          phase_ = Phase::Lobby;
          if (!nickName_.empty()) SendMessage(c2s::SetNickName{nickName_});
          if (resuming_) {
            // Entering has to be set here, because RoomEntered is ignored in every other phase.
            // The room, actor and token sent are those kept from the last entry.
            phase_ = Phase::Entering;
            SendMessage(c2s::Resume{resumeRoom_, localActor_, resumeToken_});
            return;
          }
          if (hop_.kind == Hop::Kind::ToShard) {
            // On the room's shard: claim the seat; the game hears of the room as if it had
            // been here all along.
            onShard_ = true;
            phase_ = Phase::Entering;
            SendMessage(c2s::ClaimSeat{std::move(hop_.ticket)});
            // A hop is used once: the ticket has been moved out, and from here on onShard_ alone
            // tells where the client is.
            hop_ = Hop{};
            return;
          }
          if (hop_.kind == Hop::Kind::Home) {
            // The step is taken out before hop_ is reset, which would destroy it. It stands in for
            // the plain ConnectedToServer below, so the game hears why the client came back, for
            // example a failed join; an empty step announces nothing.
            Step then = std::move(hop_.then);
            hop_ = Hop{};
            if (then) Push(std::move(then));
            return;
          }
          PushEvent(event::ConnectedToServer{});
        } else if constexpr (std::is_same_v<T, s2c::RoomList>) {
          if (onShard_) return;  // the lobby's list comes from the front door
          Push([this, rooms = std::move(m.rooms)]() mutable {
            roomList_ = std::move(rooms);
            return NetEvent{event::RoomListUpdated{}};
          });
        } else if constexpr (std::is_same_v<T, s2c::RoomEntered>) {
          if (phase_ != Phase::Entering) return;
          phase_ = Phase::InRoom;
          // Kept for a later Resume and renewed on every entry, a resumed one included. The name
          // is copied, not moved, because the step below still needs it.
          resumeToken_ = m.resumeToken;
          resumeSeconds_ = m.resumeSeconds;
          resumeRoom_ = m.name;
          if (m.resumed && resuming_) {
            resuming_ = false;
            trying_ = false;
            masterNow_ = m.masterActor;
            // The game's view of the room catches up when the first of these events is taken.
            Push([this, m = std::move(m)]() mutable {
              std::vector<NetEvent> events = ApplyResumed(m);
              // A step can return only one event, so the others go to the front of the queue, last
              // one first. With three events, 2 and then 1 are pushed and 0 is returned: the game
              // reads 0, 1, 2 ahead of anything queued since. There must be at least one event, as
              // front() is read without a check.
              for (size_t i = events.size(); i-- > 1;) {
                queue_.push_front([ev = std::move(events[i])]() mutable { return std::move(ev); });
              }
              return std::move(events.front());
            });
            return;
          }
          localActor_ = m.localActor;
          masterNow_ = m.masterActor;
          // View ids gathered in an earlier room mean nothing in this one.
          localIds_.clear();
          // All properties first, then (for a new room) RoomCreated, then RoomJoined.
          const double clockOffset = m.roomTime - now_;
          // The clock offset is worked out on arrival, not in the step, which may run later. With
          // a room time of 120 and now_ at 20 it is 100; taken half a second late it would come
          // out as 99.5.
          Push([this, clockOffset, m = std::move(m)]() mutable {
            ClearRoom();
            room_.name = m.name;
            room_.maxPlayers = m.maxPlayers;
            room_.isVisible = m.isVisible;
            room_.isOpen = m.isOpen;
            room_.localActor = m.localActor;
            room_.masterActor = m.masterActor;
            for (const auto& mem : m.members)
              room_.members.push_back({mem.actor, mem.nickName, mem.actor == m.localActor, mem.quiet});
            room_.properties = std::move(m.properties);
            room_.clockOffset = clockOffset;
            event::RoomPropertiesChanged changed;
            // Every property is reported as changed, so a listener gets the full starting set
            // through the same event as later updates.
            for (const auto& [key, value] : room_.properties) changed.keys.push_back(key);
            return NetEvent{std::move(changed)};
          });
          if (m.created) PushEvent(event::RoomCreated{});
          PushEvent(event::RoomJoined{});
        } else if constexpr (std::is_same_v<T, s2c::JoinFailed>) {
          // Resuming is tested first because it also runs in the Entering phase and would be
          // mistaken for an ordinary failed join. On a shard the failure travels home as the hop's
          // step; otherwise the client is simply back in the lobby.
          if (resuming_) return GiveUpResuming(m.message);
          if (phase_ == Phase::Entering && onShard_) return HopHome(EntryFailed(m.code, std::move(m.message)));
          if (phase_ == Phase::Entering) phase_ = Phase::Lobby;
          PushEvent(event::JoinRoomFailed{m.code, m.message});
        } else if constexpr (std::is_same_v<T, s2c::MemberJoined>) {
          Push([this, mem = m.member] {
            RoomMember member{mem.actor, mem.nickName, false};
            // The list is kept sorted by actor number, which this binary search relies on: with 1,
            // 2 and 5 present, actor 4 goes in before 5.
            auto at = std::lower_bound(room_.members.begin(), room_.members.end(), member.actorNumber,
                                       [](const RoomMember& a, int32_t actor) { return a.actorNumber < actor; });
            room_.members.insert(at, member);
            return NetEvent{event::PlayerEnteredRoom{member}};
          });
        } else if constexpr (std::is_same_v<T, s2c::MemberLeft>) {
          // A newMaster of 0 means the master stays the same.
          if (m.newMaster != 0) masterNow_ = m.newMaster;
          // The master's leave names its successor at once: whoever hears of the leave sees
          // the new master too, then hears that the master changed.
          Push([this, actor = m.actor, newMaster = m.newMaster] {
            RoomMember member;
            auto it = std::find_if(room_.members.begin(), room_.members.end(),
                                   [&](const RoomMember& r) { return r.actorNumber == actor; });
            if (it != room_.members.end()) {
              member = *it;
              room_.members.erase(it);
            } else {
              // An actor that is not in the list is still reported, with only its number filled
              // in.
              member.actorNumber = actor;
            }
            if (newMaster != 0) room_.masterActor = newMaster;
            return NetEvent{event::PlayerLeftRoom{member}};
          });
          if (m.newMaster != 0) PushEvent(event::MasterClientSwitched{m.newMaster});
        } else if constexpr (std::is_same_v<T, s2c::MemberQuiet> || std::is_same_v<T, s2c::MemberBack>) {
          constexpr bool quiet = std::is_same_v<T, s2c::MemberQuiet>;
          Push([this, actor = m.actor] {
            RoomMember member;
            member.actorNumber = actor;
            for (RoomMember& r : room_.members)
              if (r.actorNumber == actor) {
                r.quiet = quiet;
                // Copied after the flag is set, so the event carries the new state; an unknown
                // actor yields a member with just its number.
                member = r;
              }
            if constexpr (quiet) return NetEvent{event::PlayerWentQuiet{member}};
            else return NetEvent{event::PlayerCameBack{member}};
          });
        } else if constexpr (std::is_same_v<T, s2c::MasterChanged>) {
          masterNow_ = m.actor;
          Push([this, actor = m.actor] {
            room_.masterActor = actor;
            return NetEvent{event::MasterClientSwitched{actor}};
          });
        } else if constexpr (std::is_same_v<T, s2c::NickNameChanged>) {
          Push([this, m] {
            // Used as it stands only when the actor is not in the list; otherwise the full entry,
            // with its other flags, replaces it.
            RoomMember member{m.actor, m.nickName, false};
            for (RoomMember& r : room_.members)
              if (r.actorNumber == m.actor) {
                r.nickName = m.nickName;
                member = r;
              }
            return NetEvent{event::NickNameChanged{member}};
          });
        } else if constexpr (std::is_same_v<T, s2c::PropertiesChanged>) {
          Push([this, values = std::move(m.values)] {
            event::RoomPropertiesChanged changed;
            for (const auto& [key, value] : values) {
              // Values are merged in: keys the message does not mention keep what they had.
              room_.properties[key] = value;
              changed.keys.push_back(key);
            }
            return NetEvent{std::move(changed)};
          });
        } else if constexpr (std::is_same_v<T, s2c::Rpc>) {
          PushEvent(event::RpcReceived{m.viewId, std::move(m.method), std::move(m.args), m.sender});
        } else if constexpr (std::is_same_v<T, s2c::ObjectCreated>) {
          Push([this, m = std::move(m)]() mutable {
            owners_[m.viewId] = m.owner;
            return NetEvent{event::ObjectCreated{m.viewId, std::move(m.templatePath), m.pos, m.rot, m.group, m.owner,
                                                 m.creator}};
          });
        } else if constexpr (std::is_same_v<T, s2c::OwnershipChanged>) {
          Push([this, m] {
            // A change that crossed our own removal of the object does not bring it back.
            if (auto it = owners_.find(m.viewId); it != owners_.end()) it->second = m.owner;
            return NetEvent{event::OwnershipChanged{m.viewId, m.owner}};
          });
        } else if constexpr (std::is_same_v<T, s2c::ObjectDestroyed>) {
          // The id goes at once, while owners_ keeps its entry until the game takes the event.
          localIds_.erase(m.viewId);
          Push([this, m] {
            owners_.erase(m.viewId);
            return NetEvent{event::ObjectDestroyed{m.viewId}};
          });
        } else if constexpr (std::is_same_v<T, s2c::Sync>) {
          PushEvent(event::SyncReceived{m.viewId, m.sender, std::move(m.data)});
        } else if constexpr (std::is_same_v<T, s2c::Error>) {
          spdlog::warn("room client: the room server refused a request: {} ({})", m.message, m.code);
          // The same choice as for JoinFailed: a refusal on the shard sends the client home first.
          // An error in any phase but Entering leaves the phase alone and is only reported.
          if (phase_ == Phase::Entering && onShard_) {
            const int code = m.code;
            return HopHome([code, message = std::move(m.message)] { return NetEvent{event::ServerError{code, message}}; });
          }
          // A refused creation leaves us in the lobby.
          if (phase_ == Phase::Entering) phase_ = Phase::Lobby;
          PushEvent(event::ServerError{m.code, std::move(m.message)});
        } else if constexpr (std::is_same_v<T, s2c::Redirect>) {
          // Only an entry begun at the front door can be redirected; a shard cannot send the
          // client on to another.
          if (phase_ != Phase::Entering || onShard_) return;
          HopToShard(m);
        } else if constexpr (std::is_same_v<T, s2c::LeftRoom>) {
          if (phase_ != Phase::Leaving) return;
          if (onShard_) {
            // Back to the front door for the room list; ConnectedToServer comes from there.
            return HopHome([this] {
              ClearRoom();
              return NetEvent{event::ConnectedToServer{}};
            });
          }
          phase_ = Phase::Lobby;
          localActor_ = 0;
          masterNow_ = 0;
          localIds_.clear();
          // room_ stays readable until the game takes this event, although the connection is
          // already in the lobby.
          Push([this] {
            ClearRoom();
            return NetEvent{event::ConnectedToServer{}};
          });
        }
      },
      msg);
}

}  // namespace rumble::net
