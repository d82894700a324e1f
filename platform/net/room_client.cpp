/*
 * Runs a client's stay with a room service as a state machine: connect to the front door, enter a
 * room there or on a shard it redirects to, leave, and take the place back after a drop. Service
 * sets the clocks, pumps the transport and passes what arrived to the handlers, which change
 * state_ at once and queue steps. NextEvent runs one step per call, and room_ and owners_ mostly
 * change inside those steps, so state_, localActor_ and masterNow_ can be ahead of them. The
 * caller's own changes are written directly. Time-outs are checked only in Service, so it has to
 * be called regularly.
 */
#include "platform/net/room_client.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cassert>

#include "base/text.h"

namespace rumble::net {

using namespace rumble::protocol;

// The pointer leads into members and is good only until that vector changes; ApplyResumed, for
// one, replaces it whole.
const RoomMember* RoomRecord::Member(int32_t actor) const {
  for (const RoomMember& m : members)
    if (m.actorNumber == actor) return &m;
  return nullptr;
}

const PropValue* RoomRecord::Property(const std::string& key) const {
  auto it = properties.find(key);
  return it == properties.end() ? nullptr : &it->second;
}

namespace {

// Caps count bytes, not characters, so a text within the cap comes back whole and a longer one is
// cut where Utf8CharStart puts the character boundary.
std::string CutUtf8(const std::string& s, size_t maxBytes) {
  if (s.size() <= maxBytes) return s;
  return s.substr(0, text::Utf8CharStart(s, maxBytes));
}

// The limits are inclusive, and a call without arguments fits. Only strings and byte blocks need a
// size check of their own.
bool ArgsFit(const std::vector<RpcArg>& args) {
  if (args.size() > kMaxArgs) return false;
  for (const RpcArg& a : args) {
    if (auto* s = std::get_if<std::string>(&a); s && s->size() > kMaxArgString) return false;
    if (auto* b = std::get_if<Bytes>(&a); b && b->size() > kMaxArgBytes) return false;
  }
  return true;
}

// Unlike ArgsFit, an empty set is refused: there would be nothing to write and no key to report.
bool PropsFit(const Properties& values) {
  if (values.empty() || values.size() > kMaxProperties) return false;
  for (const auto& [key, value] : values) {
    if (key.empty() || key.size() > kMaxPropertyKey) return false;
    if (auto* s = std::get_if<std::string>(&value); s && s->size() > kMaxPropertyString) return false;
  }
  return true;
}

bool ValidRoomName(const std::string& name) { return !name.empty() && name.size() <= kMaxRoomName; }

}  // namespace

RoomClient::RoomClient(std::unique_ptr<ClientTransport> transport) : transport_(std::move(transport)) {}

RoomClient::~RoomClient() { Disconnect(); }

// No state may follow itself, which is why OnLinkDown tests for ResumeWaiting before moving there.
// A new transition has to be added here before any code calls MoveTo for it.
bool RoomClient::CanMove(State from, State to) {
  // Any state may end in Disconnected (a goodbye, a lost link, a resume given up).
  if (to == State::Disconnected) return from != State::Disconnected;
  switch (from) {
    case State::Disconnected: return to == State::Connecting;
    case State::Connecting: return to == State::Lobby;
    case State::Lobby: return to == State::Entering;
    case State::Entering:
      return to == State::InRoom || to == State::Lobby || to == State::ToShard || to == State::Home;
    case State::ToShard: return to == State::ClaimingSeat || to == State::Home;
    case State::ClaimingSeat: return to == State::InRoom || to == State::Home;
    case State::InRoom: return to == State::Leaving || to == State::ResumeWaiting;
    case State::Leaving: return to == State::Lobby || to == State::Home;
    case State::Home: return to == State::Lobby;
    case State::ResumeWaiting: return to == State::ResumeConnecting;
    case State::ResumeConnecting: return to == State::ResumeEntering || to == State::ResumeWaiting;
    case State::ResumeEntering:
      return to == State::InRoom || to == State::ResumeWaiting || to == State::Lobby || to == State::Home;
  }
  return false;
}

void RoomClient::MoveTo(State next) {
  assert(CanMove(state_, next) && "room client: a change of connection state that cannot happen");
  state_ = next;
}

void RoomClient::Connect(const std::string& appVersion) {
  if (state_ != State::Disconnected) return;
  appVersion_ = CutUtf8(appVersion, kMaxAppVersion);
  // Every connection of this run (a shard's, a resume's) says hello in its connect.
  std::vector<uint8_t> hello;
  Encode(ClientMessage{c2s::Hello{kProtocolVersion, appVersion_}}, hello);
  // Has to be set before StartAttempts, since the transport sends it as part of connecting.
  // Retries, shards and resumes reuse the same bytes.
  transport_->SetGreeting(std::move(hello));
  MoveTo(State::Connecting);
  StartAttempts();
}

void RoomClient::StartAttempts() {
  // The clock starts at the next Service, whose time is the caller's now.
  attemptWait_ = kFirstAttemptSeconds;
  // Empty means "not started": CheckAttempt then fixes both the end of this attempt and the
  // deadline for the whole connection. Each hop to a shard or home passes through here and so gets
  // a full kConnectSeconds of its own.
  attemptEnds_.reset();
  transport_->Connect();
}

// With the clock started at 0 and checks on time, attempts end at 3, 7.5 and 14.25 seconds; the
// fourth would wait 10.125 more but is cut to the deadline at 15.
void RoomClient::NextAttempt() {
  transport_->Disconnect();
  attemptWait_ *= 1.5;
  attemptEnds_ = std::min(linkNow_ + attemptWait_, connectDeadline_);
  transport_->Connect();
}

// A resume attempt arrives with attemptEnds_ already set by TryResume, so connectDeadline_ is not
// renewed for it; resumeDeadline_ bounds it instead.
void RoomClient::CheckAttempt() {
  if (!attemptEnds_) {
    connectDeadline_ = linkNow_ + kConnectSeconds;
    attemptEnds_ = linkNow_ + attemptWait_;
  }
  if (linkNow_ >= *attemptEnds_) AttemptOver();
}

void RoomClient::AttemptOver() {
  switch (state_) {
    case State::Connecting:
    case State::ToShard:
    case State::Home:
      if (linkNow_ < connectDeadline_) {
        spdlog::info("room client: no answer from the room server yet; asking again");
        return NextAttempt();
      }
      transport_->Disconnect();
      // OnLinkDown tells the cases apart by state: a failed shard sends the client home with a
      // failed entry, while Connecting and Home end in Disconnected.
      return OnLinkDown("the room server did not answer in time");
    case State::ResumeConnecting:
      // Counted as a failed try: the next one follows after the resume's own back-off.
      transport_->Disconnect();
      return OnLinkDown("the room server did not answer in time");
    default: return;
  }
}

void RoomClient::Disconnect() {
  if (state_ == State::Disconnected) return;
  transport_->Disconnect();
  // A later Connect starts at the front door again.
  PointHome();
  MoveTo(State::Disconnected);
  ForgetPlace();
  // Events not yet taken are dropped with the room, so after a goodbye the caller hears nothing
  // from the old connection.
  queue_.clear();
  ClearRoom();
}

// An empty host with port 0 stands for the front door. Clearing homeThen_ also drops whatever the
// game was still to be told there.
void RoomClient::PointHome() {
  if (onShard_) transport_->Retarget({}, 0);
  onShard_ = false;
  seatTicket_.clear();
  homeThen_.clear();
}

// An empty token is what stops OnLinkDown from trying to resume, so resumeSeconds_ may keep its
// old value.
void RoomClient::ForgetPlace() {
  resumeToken_.clear();
  localActor_ = 0;
  masterNow_ = 0;
  localIds_.clear();
}

bool RoomClient::SendMessage(const ClientMessage& msg, Channel channel) {
  std::vector<uint8_t> bytes;
  Encode(msg, bytes);
  return transport_->Send(channel, bytes);
}

void RoomClient::PushEvent(NetEvent ev) {
  // The event is moved out when the step runs, so a step is good for a single call; NextEvent
  // takes it off the queue first.
  Push([ev = std::move(ev)]() mutable { return std::move(ev); });
}

void RoomClient::Service(double now) {
  now_ = now;
  linkNow_ = transport_->LinkTime(now);
  // Tried before the transport is pumped, so the new connect is served in this same call.
  if (state_ == State::ResumeWaiting && linkNow_ >= nextTry_) TryResume();
  scratch_.clear();
  transport_->Service(now, scratch_);
  // HopToShard and HopHome raise link_, so a changed value shows that a handler below has replaced
  // the connection.
  const uint64_t link = link_;
  for (TransportEvent& ev : scratch_) {
    if (link_ != link) break;  // what is left came over the link a redirect just closed
    switch (ev.kind) {
      case TransportEvent::Kind::Connected: OnLinkUp(); break;
      case TransportEvent::Kind::Received: OnPacket(ev); break;
      case TransportEvent::Kind::Disconnected: OnLinkDown(ev.reason); break;
    }
  }
  // These states last until the handshake is done, so a link that is up but silent still runs out
  // of time. After a hop the check is skipped, and the new connection's clock starts at the next
  // Service.
  if (link_ == link && (state_ == State::Connecting || state_ == State::ToShard || state_ == State::Home ||
                        state_ == State::ResumeConnecting))
    CheckAttempt();
  // Comes after the events, so an answer that arrived in this very call still counts, even past
  // the deadline.
  if (Resuming() && linkNow_ > resumeDeadline_) GiveUpResuming("the room could not be reached again in time");
}

void RoomClient::OnLinkUp() {
  switch (state_) {
    case State::Connecting:
    case State::ToShard:
    case State::Home:
    case State::ResumeConnecting: return;  // the transport sent the hello with the connect
    default: spdlog::warn("room client: the transport connected when no connection was on its way"); return;
  }
}

void RoomClient::OnLinkDown(const std::string& reason) {
  switch (state_) {
    case State::Disconnected: return;
    case State::ToShard:
    case State::ClaimingSeat:
      spdlog::warn("room client: the room's server did not answer: {}", reason);
      // Losing a shard does not end the session: the game hears a failed create or join once the
      // client is back at the front door.
      HopHome({EntryFailed(static_cast<int>(ErrorCode::DirectoryDown), "The room's server cannot be reached")});
      return;
    case State::ResumeWaiting:
    case State::ResumeConnecting:
    case State::ResumeEntering:
      // This attempt found no server (or lost it again): wait a little longer each time.
      if (state_ != State::ResumeWaiting) MoveTo(State::ResumeWaiting);
      nextTry_ = linkNow_ + backoff_;
      // With the default settings the waits after failed tries are 0.1, 0.2, 0.4 and then 0.8
      // seconds each time.
      backoff_ = std::min(backoff_ * 2, backoffMost_);
      return;
    case State::InRoom:
      // Both a token and a time to use it are needed; otherwise the drop is final and handled
      // below like one in the lobby.
      if (!resumeToken_.empty() && resumeSeconds_ > 0) return StartResuming(reason);
      break;
    case State::Connecting:
    case State::Lobby:
    case State::Entering:
    case State::Leaving:
    case State::Home: break;
  }
  spdlog::warn("room client: connection lost: {}", reason);
  PointHome();
  MoveTo(State::Disconnected);
  localActor_ = 0;
  masterNow_ = 0;
  localIds_.clear();
  // The room is cleared inside the step, so events queued before the loss still find the room they
  // belong to.
  Push([this, reason] {
    ClearRoom();
    return NetEvent{event::ConnectionLost{reason}};
  });
}

void RoomClient::StartResuming(const std::string& reason) {
  // The room stays as the game knows it; the same server (a shard too) is asked again.
  spdlog::warn("room client: connection lost in room '{}' ({}); taking the place back", resumeRoom_, reason);
  MoveTo(State::ResumeWaiting);
  masterNow_ = 0;  // until the server says who is master now
  // One second longer than the resume window: with 20 seconds and a drop at 100, the client gives
  // up after 121.
  resumeDeadline_ = linkNow_ + resumeSeconds_ + 1.0;
  backoff_ = backoffFirst_;
  // Due at once, so the next Service makes the first try without any back-off.
  nextTry_ = linkNow_;
  PushEvent(event::Reconnecting{reason});
}

void RoomClient::TryResume() {
  MoveTo(State::ResumeConnecting);
  attemptWait_ = kFirstAttemptSeconds;
  // Each resume attempt gets the same first wait; only the pauses between tries grow. The
  // transport keeps its target, so a shard is asked again rather than the front door.
  attemptEnds_ = linkNow_ + attemptWait_;
  transport_->Connect();
}

void RoomClient::GiveUpResuming(const std::string& reason) {
  spdlog::warn("room client: the place in room '{}' is lost: {}", resumeRoom_, reason);
  // In ResumeEntering the link itself is up and worth keeping; in the other resume states there is
  // no connection to go on with.
  const bool connected = state_ == State::ResumeEntering;
  ForgetPlace();
  auto lost = [this, reason] {
    ClearRoom();
    return NetEvent{event::ConnectionLost{reason}};
  };
  if (connected) {
    // Connected, only the room is gone: the game is back in the lobby, at the front door.
    auto lobby = [] { return NetEvent{event::ConnectedToServer{}}; };
    // The steps travel through homeThen_, so the game hears ConnectionLost and then
    // ConnectedToServer only once the front door has answered.
    if (onShard_) return HopHome({lost, lobby});
    MoveTo(State::Lobby);
    Push(lost);
    Push(lobby);
    return;
  }
  transport_->Disconnect();
  PointHome();
  MoveTo(State::Disconnected);
  Push(lost);
}

// Compares against room_, which holds what the game has been told, so it belongs in a queued step,
// after the events that came before the drop. It updates room_ and owners_ as it goes and returns
// the differences in a fixed order, with Resumed last.
std::vector<NetEvent> RoomClient::ApplyResumed(s2c::RoomEntered& m) {
  std::vector<NetEvent> events;
  std::vector<RoomMember> now;
  for (const auto& mem : m.members) now.push_back({mem.actor, mem.nickName, mem.actor == m.localActor, mem.quiet});
  const std::vector<RoomMember> before = room_.members;
  room_.members = now;
  for (const RoomMember& b : before) {
    const RoomMember* after = room_.Member(b.actorNumber);
    if (!after) {
      // Carries the old record, because the new list no longer has this member.
      events.push_back(event::PlayerLeftRoom{b});
      continue;
    }
    if (after->nickName != b.nickName) events.push_back(event::NickNameChanged{*after});
    if (after->quiet != b.quiet) {
      if (after->quiet) events.push_back(event::PlayerWentQuiet{*after});
      else events.push_back(event::PlayerCameBack{*after});
    }
  }
  for (const RoomMember& a : room_.members) {
    const bool known = std::any_of(before.begin(), before.end(), [&](const RoomMember& b) { return b.actorNumber == a.actorNumber; });
    if (!known) events.push_back(event::PlayerEnteredRoom{a});
  }
  if (m.masterActor != room_.masterActor) {
    room_.masterActor = m.masterActor;
    events.push_back(event::MasterClientSwitched{m.masterActor});
  }
  event::RoomPropertiesChanged changed;
  for (auto& [key, value] : m.properties) {
    const PropValue* old = room_.Property(key);
    // Values the game already knows give no event; if none differ, RoomPropertiesChanged is left
    // out altogether.
    if (old && *old == value) continue;
    room_.properties[key] = value;
    changed.keys.push_back(key);
  }
  if (!changed.keys.empty()) events.push_back(std::move(changed));
  // Objects removed while we were away: their removal itself was not kept for us.
  const std::set<int32_t> live(m.liveObjects.begin(), m.liveObjects.end());
  // Collected first because erasing from owners_ while looping over it would invalidate the
  // iterator, and sorted because an unordered map has no stable order.
  std::vector<int32_t> gone;
  for (const auto& [viewId, owner] : owners_)
    if (!live.count(viewId)) gone.push_back(viewId);
  std::sort(gone.begin(), gone.end());
  for (int32_t viewId : gone) {
    owners_.erase(viewId);
    events.push_back(event::ObjectDestroyed{viewId});
  }
  events.push_back(event::Resumed{});
  return events;
}

std::optional<NetEvent> RoomClient::NextEvent() {
  if (queue_.empty()) return std::nullopt;
  // Taken off the queue before it runs, so the step itself may queue more without disturbing the
  // one being run.
  Step step = std::move(queue_.front());
  queue_.pop_front();
  return step();
}

void RoomClient::OnPacket(const TransportEvent& ev) {
  auto messages = DecodeServerPacket(ev.bytes);
  // A packet is taken whole or not at all: if decoding fails, none of its messages is handled.
  if (!messages) {
    spdlog::error("room client: refused a malformed packet of {} bytes from the room server", ev.bytes.size());
    return;
  }
  const uint64_t link = link_;
  for (ServerMessage& msg : *messages)
    if (link_ == link) OnMessage(msg);
}

void RoomClient::ClearRoom() {
  room_ = RoomRecord{};
  owners_.clear();
}

// creating_ is read now, not when the step runs, so a later create or join cannot change which
// event this failure becomes.
RoomClient::Step RoomClient::EntryFailed(int code, std::string message) {
  if (creating_) return [code, message] { return NetEvent{event::ServerError{code, message}}; };
  return [code, message] { return NetEvent{event::JoinRoomFailed{code, message}}; };
}

void RoomClient::HopToShard(s2c::Redirect& redirect) {
  transport_->Disconnect();
  // Raised before anything else can fail, so Service and OnPacket stop handling what the old link
  // delivered.
  ++link_;
  if (!transport_->Retarget(redirect.host, redirect.port)) {
    spdlog::error("room client: redirected to {}:{}, which this link cannot reach", redirect.host, redirect.port);
    HopHome({EntryFailed(static_cast<int>(ErrorCode::DirectoryDown), "The room's server cannot be reached")});
    return;
  }
  // Set only once the transport has accepted the shard's address; PointHome relies on it to know
  // whether to retarget.
  onShard_ = true;
  MoveTo(State::ToShard);
  seatTicket_ = std::move(redirect.ticket);
  StartAttempts();
}

void RoomClient::HopHome(std::vector<Step> then) {
  transport_->Disconnect();
  ++link_;
  // Done without asking onShard_, which is still false when HopToShard was refused its address;
  // PointHome would skip the call then.
  transport_->Retarget({}, 0);
  onShard_ = false;
  seatTicket_.clear();
  MoveTo(State::Home);
  homeThen_ = std::move(then);
  localActor_ = 0;
  masterNow_ = 0;
  localIds_.clear();
  StartAttempts();
}

void RoomClient::SetNickName(const std::string& name) {
  // Kept in every state, even when nothing can be sent yet, so the next handshake carries the
  // latest name.
  nickName_ = CutUtf8(name, kMaxNickName);
  switch (state_) {
    case State::Lobby:
    case State::Entering:
    case State::ClaimingSeat:
    case State::InRoom:
    case State::Leaving:
    case State::ResumeEntering: break;
    default: return;  // the handshake sends it
  }
  SendMessage(c2s::SetNickName{nickName_});
  // The local member's record changes at once and without an event.
  for (RoomMember& m : room_.members)
    if (m.isLocal) m.nickName = nickName_;
}

bool RoomClient::CreateRoom(const std::string& name, const RoomOptions& options) {
  // A call in the wrong state is refused silently, while bad options are refused with a
  // ServerError event as well.
  if (state_ != State::Lobby) return false;
  if (!ValidRoomName(name) || options.maxPlayers < 1 || options.maxPlayers > kMaxPlayersPerRoom) {
    PushEvent(event::ServerError{static_cast<int>(ErrorCode::BadRoomOptions), "invalid room name or options"});
    return false;
  }
  MoveTo(State::Entering);
  creating_ = true;
  return SendMessage(c2s::CreateRoom{name, static_cast<uint8_t>(options.maxPlayers), options.isVisible, options.isOpen});
}

bool RoomClient::JoinRoom(const std::string& name) {
  if (state_ != State::Lobby) return false;
  if (!ValidRoomName(name)) {
    // Answered here without asking the server, but with the same event as a join that failed
    // there.
    PushEvent(event::JoinRoomFailed{static_cast<int>(ErrorCode::RoomNotFound), "Room does not exist"});
    return false;
  }
  MoveTo(State::Entering);
  creating_ = false;
  return SendMessage(c2s::JoinRoom{name});
}

bool RoomClient::SendRewardToken(const std::string& token) {
  if (token.empty() || token.size() > protocol::kMaxRewardToken) return false;
  if (state_ != State::Lobby && state_ != State::InRoom) return false;
  return SendMessage(c2s::RewardToken{token});
}

bool RoomClient::LeaveRoom() {
  if (state_ != State::InRoom) return false;
  // From here on the methods that need InRoom refuse to send, while room_ stays readable.
  MoveTo(State::Leaving);
  return SendMessage(c2s::LeaveRoom{});
}

bool RoomClient::SetRoomProperties(const Properties& values) {
  // Tests masterNow_ rather than room_, since the server's latest word counts for sending even if
  // the game has not taken the event yet.
  if (state_ != State::InRoom || masterNow_ != localActor_ || !PropsFit(values)) return false;
  if (!SendMessage(c2s::SetProperties{values})) return false;
  event::RoomPropertiesChanged changed;
  for (const auto& [key, value] : values) {
    room_.properties[key] = value;
    changed.keys.push_back(key);
  }
  // Goes ahead of older events because room_ already holds the new values. All keys given are
  // listed, even those whose value stayed the same.
  queue_.push_front([changed = std::move(changed)] { return NetEvent{changed}; });
  return true;
}

bool RoomClient::SendRpc(int32_t viewId, const std::string& method, RpcTarget target,
                         const std::vector<RpcArg>& args) {
  if (state_ != State::InRoom || viewId <= 0 || method.empty() || method.size() > kMaxMethodName || !ArgsFit(args))
    return false;
  if (target.kind == TargetKind::Actor && target.actor == localActor_) return true;  // ran inside the send
  return SendMessage(c2s::Rpc{viewId, method, target, args});
}

// Gives the lowest free number: actor 3 gets 3001, then 3002, and after Destroy(3001) gets 3001
// again.
std::optional<int32_t> RoomClient::AllocateViewId() {
  if (state_ != State::InRoom) return std::nullopt;
  for (int32_t n = 1; n < kViewIdsPerActor; ++n) {
    const int32_t id = localActor_ * kViewIdsPerActor + n;
    if (!localIds_.count(id)) {
      localIds_.insert(id);
      return id;
    }
  }
  return std::nullopt;
}

bool RoomClient::Instantiate(int32_t viewId, const std::string& templatePath, Vec3 pos, Vec3 rot, int group) {
  // The group has to be within 0 to 255 because it is narrowed to one byte for sending.
  if (state_ != State::InRoom || templatePath.empty() || templatePath.size() > kMaxTemplatePath || group < 0 ||
      group > 255)
    return false;
  if (!SendMessage(c2s::Instantiate{viewId, templatePath, pos, rot, static_cast<uint8_t>(group)})) return false;
  owners_[viewId] = localActor_;
  return true;
}

bool RoomClient::TransferOwnership(int32_t viewId, int32_t actor) {
  if (state_ != State::InRoom) return false;
  if (!SendMessage(c2s::TransferOwnership{viewId, actor})) return false;
  // Recorded as soon as the message is sent, without waiting for the server. The id stays in
  // localIds_, so it is not handed out again while the object lives on under another owner.
  owners_[viewId] = actor;
  return true;
}

std::vector<int32_t> RoomClient::ObjectIds() const {
  std::vector<int32_t> ids;
  // The order is that of an unordered map, so callers who need a stable one have to sort.
  for (const auto& [id, owner] : owners_) ids.push_back(id);
  return ids;
}

bool RoomClient::RemoveBufferedCalls(int32_t viewId, const std::string& method) {
  if (state_ != State::InRoom) return false;
  // An empty name passes through the cut unchanged and so keeps its meaning of all calls.
  return SendMessage(c2s::RemoveBuffered{viewId, CutUtf8(method, kMaxMethodName)});
}

bool RoomClient::Destroy(int32_t viewId) {
  if (state_ != State::InRoom) return false;
  if (!SendMessage(c2s::Destroy{viewId})) return false;
  owners_.erase(viewId);
  // Frees the number for AllocateViewId; for an object from another actor's block this does
  // nothing.
  localIds_.erase(viewId);
  return true;
}

bool RoomClient::SendSync(int32_t viewId, std::span<const uint8_t> bytes) {
  if (state_ != State::InRoom || bytes.size() > kMaxSyncBytes) return false;
  // The bytes are copied into the message, so the caller may reuse its buffer once this returns.
  return SendMessage(c2s::Sync{viewId, Bytes(bytes.begin(), bytes.end())}, Channel::Sync);
}

std::optional<int32_t> RoomClient::ViewOwner(int32_t viewId) const {
  auto it = owners_.find(viewId);
  if (it == owners_.end()) return std::nullopt;
  return it->second;
}

}  // namespace rumble::net
