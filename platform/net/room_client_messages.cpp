#include "platform/net/room_client.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <utility>

// What the room server says: each message turned into the record's new state and the events
// the game reads. One handler per message; a message of a room is of use only in the room.

namespace rumble::net {

using namespace rumble::protocol;

namespace {

template <typename... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};
template <typename... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

}  // namespace

void RoomClient::OnMessage(ServerMessage& msg) {
  // What the room's server sent on the reliable channel since our RoomEntered: said when we
  // come back after a drop, so that what the link lost is sent again.
  if (state_ == State::InRoom && !std::holds_alternative<s2c::Sync>(msg)) ++received_;
  // Each handler takes its message type exactly: a message without one does not compile.
  std::visit(Overloaded{
                 [this](s2c::Welcome& m) { OnWelcome(m); },
                 [this](s2c::RoomList& m) { OnRoomList(m); },
                 [this](s2c::RoomEntered& m) { OnRoomEntered(m); },
                 [this](s2c::JoinFailed& m) { OnJoinFailed(m); },
                 [this](s2c::MemberJoined& m) { OnMemberJoined(m); },
                 [this](s2c::MemberLeft& m) { OnMemberLeft(m); },
                 [this](s2c::MemberQuiet& m) { OnMemberQuiet(m); },
                 [this](s2c::MemberBack& m) { OnMemberBack(m); },
                 [this](s2c::MasterChanged& m) { OnMasterChanged(m); },
                 [this](s2c::NickNameChanged& m) { OnNickNameChanged(m); },
                 [this](s2c::PropertiesChanged& m) { OnPropertiesChanged(m); },
                 [this](s2c::Rpc& m) { OnRpc(m); },
                 [this](s2c::ObjectCreated& m) { OnObjectCreated(m); },
                 [this](s2c::OwnershipChanged& m) { OnOwnershipChanged(m); },
                 [this](s2c::ObjectDestroyed& m) { OnObjectDestroyed(m); },
                 [this](s2c::Sync& m) { OnSync(m); },
                 [this](s2c::Error& m) { OnError(m); },
                 [this](s2c::Redirect& m) { OnRedirect(m); },
                 [this](s2c::LeftRoom& m) { OnLeftRoom(m); },
             },
             msg);
}

// ---- the connection ----------------------------------------------------------------

void RoomClient::OnWelcome(s2c::Welcome&) {
  const State was = state_;
  switch (was) {
    case State::Connecting:
    case State::ToShard:
    case State::Home:
    case State::ResumeConnecting: break;
    default: return;  // one handshake per connection
  }
  if (!nickName_.empty()) SendMessage(c2s::SetNickName{nickName_});
  switch (was) {
    case State::Connecting:
      MoveTo(State::Lobby);
      PushEvent(event::ConnectedToServer{});
      break;
    case State::ToShard:
      // On the room's shard: claim the seat; the game hears of the room as if it had been
      // here all along.
      MoveTo(State::ClaimingSeat);
      SendMessage(c2s::ClaimSeat{std::exchange(seatTicket_, {})});
      break;
    case State::Home:
      MoveTo(State::Lobby);
      for (Step& then : std::exchange(homeThen_, {})) Push(std::move(then));
      break;
    case State::ResumeConnecting:
      MoveTo(State::ResumeEntering);
      SendMessage(c2s::Resume{resumeRoom_, localActor_, resumeToken_, received_});
      break;
    default: break;
  }
}

void RoomClient::OnRoomList(s2c::RoomList& m) {
  if (onShard_) return;  // the lobby's list comes from the front door
  Push([this, rooms = std::move(m.rooms)]() mutable {
    roomList_ = std::move(rooms);
    return NetEvent{event::RoomListUpdated{}};
  });
}

void RoomClient::OnRoomEntered(s2c::RoomEntered& m) {
  if (state_ == State::ResumeEntering) {
    MoveTo(State::InRoom);
    received_ = 0;
    resumeToken_ = m.resumeToken;
    resumeSeconds_ = m.resumeSeconds;
    resumeRoom_ = m.name;
    masterNow_ = m.masterActor;
    // The game's view of the room catches up when the first of these events is taken.
    Push([this, m = std::move(m)]() mutable {
      std::vector<NetEvent> events = ApplyResumed(m);
      for (size_t i = events.size(); i-- > 1;) {
        queue_.push_front([ev = std::move(events[i])]() mutable { return std::move(ev); });
      }
      return std::move(events.front());
    });
    return;
  }
  if (state_ != State::Entering && state_ != State::ClaimingSeat) return;
  MoveTo(State::InRoom);
  received_ = 0;
  resumeToken_ = m.resumeToken;
  resumeSeconds_ = m.resumeSeconds;
  resumeRoom_ = m.name;
  localActor_ = m.localActor;
  masterNow_ = m.masterActor;
  localIds_.clear();
  // All properties first, then (for a new room) RoomCreated, then RoomJoined.
  const double clockOffset = m.roomTime - now_;
  const bool created = m.created;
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
    for (const auto& [key, value] : room_.properties) changed.keys.push_back(key);
    return NetEvent{std::move(changed)};
  });
  if (created) PushEvent(event::RoomCreated{});
  PushEvent(event::RoomJoined{});
}

void RoomClient::OnJoinFailed(s2c::JoinFailed& m) {
  switch (state_) {
    case State::ResumeEntering: return GiveUpResuming(m.message);
    case State::ClaimingSeat: return HopHome({EntryFailed(m.code, std::move(m.message))});
    case State::Entering: MoveTo(State::Lobby); break;
    default: break;
  }
  PushEvent(event::JoinRoomFailed{m.code, m.message});
}

void RoomClient::OnError(s2c::Error& m) {
  spdlog::warn("room client: the room server refused a request: {} ({})", m.message, m.code);
  if (state_ == State::ClaimingSeat) {
    const int code = m.code;
    return HopHome({[code, message = std::move(m.message)] { return NetEvent{event::ServerError{code, message}}; }});
  }
  // A refused creation leaves us in the lobby. A resume is answered by its own messages: an
  // error meanwhile is about something else.
  if (state_ == State::Entering) MoveTo(State::Lobby);
  PushEvent(event::ServerError{m.code, std::move(m.message)});
}

void RoomClient::OnRedirect(s2c::Redirect& m) {
  if (state_ != State::Entering) return;
  HopToShard(m);
}

void RoomClient::OnLeftRoom(s2c::LeftRoom&) {
  if (state_ != State::Leaving) return;
  auto lobby = [this] {
    ClearRoom();
    return NetEvent{event::ConnectedToServer{}};
  };
  // From a shard, back to the front door for the room list; ConnectedToServer comes from there.
  if (onShard_) return HopHome({lobby});
  MoveTo(State::Lobby);
  localActor_ = 0;
  masterNow_ = 0;
  localIds_.clear();
  Push(lobby);
}

// ---- the room ------------------------------------------------------------------------

void RoomClient::OnMemberJoined(s2c::MemberJoined& m) {
  if (state_ != State::InRoom) return;
  Push([this, mem = m.member] {
    RoomMember member{mem.actor, mem.nickName, false};
    auto at = std::lower_bound(room_.members.begin(), room_.members.end(), member.actorNumber,
                               [](const RoomMember& a, int32_t actor) { return a.actorNumber < actor; });
    room_.members.insert(at, member);
    return NetEvent{event::PlayerEnteredRoom{member}};
  });
}

void RoomClient::OnMemberLeft(s2c::MemberLeft& m) {
  if (state_ != State::InRoom) return;
  if (m.newMaster != 0) masterNow_ = m.newMaster;
  // The master's leave names its successor at once: whoever hears of the leave sees the new
  // master too, then hears that the master changed.
  Push([this, actor = m.actor, newMaster = m.newMaster] {
    RoomMember member;
    auto it = std::find_if(room_.members.begin(), room_.members.end(),
                           [&](const RoomMember& r) { return r.actorNumber == actor; });
    if (it != room_.members.end()) {
      member = *it;
      room_.members.erase(it);
    } else {
      member.actorNumber = actor;
    }
    if (newMaster != 0) room_.masterActor = newMaster;
    return NetEvent{event::PlayerLeftRoom{member}};
  });
  if (m.newMaster != 0) PushEvent(event::MasterClientSwitched{m.newMaster});
}

void RoomClient::PushQuiet(int32_t actor, bool quiet) {
  Push([this, actor, quiet] {
    RoomMember member;
    member.actorNumber = actor;
    for (RoomMember& r : room_.members)
      if (r.actorNumber == actor) {
        r.quiet = quiet;
        member = r;
      }
    return quiet ? NetEvent{event::PlayerWentQuiet{member}} : NetEvent{event::PlayerCameBack{member}};
  });
}

void RoomClient::OnMemberQuiet(s2c::MemberQuiet& m) {
  if (state_ == State::InRoom) PushQuiet(m.actor, true);
}

void RoomClient::OnMemberBack(s2c::MemberBack& m) {
  if (state_ == State::InRoom) PushQuiet(m.actor, false);
}

void RoomClient::OnMasterChanged(s2c::MasterChanged& m) {
  if (state_ != State::InRoom) return;
  masterNow_ = m.actor;
  Push([this, actor = m.actor] {
    room_.masterActor = actor;
    return NetEvent{event::MasterClientSwitched{actor}};
  });
}

void RoomClient::OnNickNameChanged(s2c::NickNameChanged& m) {
  if (state_ != State::InRoom) return;
  Push([this, m] {
    RoomMember member{m.actor, m.nickName, false};
    for (RoomMember& r : room_.members)
      if (r.actorNumber == m.actor) {
        r.nickName = m.nickName;
        member = r;
      }
    return NetEvent{event::NickNameChanged{member}};
  });
}

void RoomClient::OnPropertiesChanged(s2c::PropertiesChanged& m) {
  if (state_ != State::InRoom) return;
  Push([this, values = std::move(m.values)] {
    event::RoomPropertiesChanged changed;
    for (const auto& [key, value] : values) {
      room_.properties[key] = value;
      changed.keys.push_back(key);
    }
    return NetEvent{std::move(changed)};
  });
}

void RoomClient::OnRpc(s2c::Rpc& m) {
  if (state_ != State::InRoom) return;
  PushEvent(event::RpcReceived{m.viewId, std::move(m.method), std::move(m.args), m.sender});
}

void RoomClient::OnObjectCreated(s2c::ObjectCreated& m) {
  if (state_ != State::InRoom) return;
  Push([this, m = std::move(m)]() mutable {
    owners_[m.viewId] = m.owner;
    return NetEvent{event::ObjectCreated{m.viewId, std::move(m.templatePath), m.pos, m.rot, m.group, m.owner,
                                         m.creator}};
  });
}

void RoomClient::OnOwnershipChanged(s2c::OwnershipChanged& m) {
  if (state_ != State::InRoom) return;
  Push([this, m] {
    // A change that crossed our own removal of the object does not bring it back.
    if (auto it = owners_.find(m.viewId); it != owners_.end()) it->second = m.owner;
    return NetEvent{event::OwnershipChanged{m.viewId, m.owner}};
  });
}

void RoomClient::OnObjectDestroyed(s2c::ObjectDestroyed& m) {
  if (state_ != State::InRoom) return;
  localIds_.erase(m.viewId);
  Push([this, m] {
    owners_.erase(m.viewId);
    return NetEvent{event::ObjectDestroyed{m.viewId}};
  });
}

void RoomClient::OnSync(s2c::Sync& m) {
  if (state_ != State::InRoom) return;
  PushEvent(event::SyncReceived{m.viewId, m.sender, std::move(m.data)});
}

}  // namespace rumble::net
