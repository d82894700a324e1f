#include "server/room_server.h"

#include <algorithm>

#include <spdlog/spdlog.h>

#include "protocol/invariant.h"
#include "room_state.h"

// Connections, the handshake, the dispatch of what clients send, refusals and faults, and the
// output queues; rooms are entered in room_lobby.cpp, lived in in room_members.cpp, and their
// objects and buffered calls kept in room_objects.cpp.

namespace rumble::server {

using namespace rumble::protocol;

RoomServer::RoomServer(const ServerOptions& options, PeerSink& sink, RoomRouter* router)
    : options_(options), sink_(sink), router_(router) {
  startedAtMs_ = UnixMillis();
}

RoomServer::~RoomServer() = default;

bool RoomServer::OnConnect(PeerId peer, double now, uint32_t source) {
  now_ = now;
  if (peers_.count(peer)) {
    // The transport handed out an id that is still connected: refuse the newcomer, keep the other.
    spdlog::error("room server: connection id {} reused while connected; refusing the new one", peer);
    return false;
  }
  if (options_.maxPendingPeers == 0) return false;
  while (pending_ >= options_.maxPendingPeers ||
         (options_.maxPendingPerAddress > 0 && pendingOf_.count(source) &&
          pendingOf_[source].size() >= options_.maxPendingPerAddress))
    EvictPending(source);
  auto p = std::make_unique<Peer>();
  p->id = peer;
  p->source = source;
  p->connectedAt = now;
  p->tokens = options_.rateLimitBurst;
  p->byteTokens = options_.byteBurst;
  p->lastRefill = now;
  AddPending(*p);
  peers_.emplace(peer, std::move(p));
  pendingOrder_.push_back(peer);
  stats_.peers = peers_.size();
  return true;
}

void RoomServer::AddPending(Peer& p) {
  ++pending_;
  pendingOf_[p.source].push_back(p.id);
  ++pendingIn_[p.source >> 8];
}

void RoomServer::EndPending(Peer& p) {
  --pending_;
  auto of = pendingOf_.find(p.source);
  if (of != pendingOf_.end()) {
    std::erase(of->second, p.id);
    if (of->second.empty()) pendingOf_.erase(of);
  }
  auto in = pendingIn_.find(p.source >> 8);
  if (in != pendingIn_.end() && --in->second == 0) pendingIn_.erase(in);
}

void RoomServer::ForgetPending(std::unordered_map<PeerId, std::unique_ptr<Peer>>::iterator it) {
  const PeerId id = it->first;
  EndPending(*it->second);
  peers_.erase(it);  // not in a room before its hello; a dirty entry for it is skipped in Flush
  stats_.peers = peers_.size();
  sink_.Drop(id);
}

void RoomServer::EvictPending(uint32_t source) {
  // The newcomer's own address when it holds its share; otherwise whoever holds the most,
  // so that a flood from a few addresses or networks evicts itself.
  uint32_t from = source;
  auto own = pendingOf_.find(source);
  if (own == pendingOf_.end() || options_.maxPendingPerAddress == 0 ||
      own->second.size() < options_.maxPendingPerAddress) {
    uint32_t network = 0;
    size_t most = 0;
    for (const auto& [net, count] : pendingIn_)
      if (count > most) most = count, network = net;
    most = 0;
    for (const auto& [address, ids] : pendingOf_)
      if ((address >> 8) == network && ids.size() > most) most = ids.size(), from = address;
  }
  auto of = pendingOf_.find(from);
  auto it = of == pendingOf_.end() ? peers_.end() : peers_.find(of->second.front());
  if (it == peers_.end() || it->second->handshaken) {
    // The count has gone wrong: start it again from what is known rather than loop.
    spdlog::error("room server: {} pending connections counted but none found to make way; recounting", pending_);
    pending_ = 0;
    pendingOf_.clear();
    pendingIn_.clear();
    for (auto& [id, peer] : peers_)
      if (!peer->handshaken) AddPending(*peer);
    return;
  }
  ++stats_.evictedPending;
  ForgetPending(it);
}

void RoomServer::OnDisconnect(PeerId peer, bool dropped) {
  auto it = peers_.find(peer);
  if (it == peers_.end()) return;
  Peer& p = *it->second;
  if (!p.handshaken) EndPending(p);
  // A connection we closed ourselves ends its place too; only a link that vanished is waited for.
  if (dropped && p.room && !p.closing && options_.resumeSeconds > 0) return GoQuiet(it);
  RemoveFromRoom(p);
  peers_.erase(it);  // a dirty entry for it is skipped in Flush
  stats_.peers = peers_.size();
}

void RoomServer::OnReceive(PeerId peer, Channel channel, std::span<const uint8_t> packet, double now) {
  now_ = now;
  auto it = peers_.find(peer);
  if (it == peers_.end()) return;
  Peer& p = *it->second;
  if (p.closing) return;
  if (p.room) p.heardSeq = p.room->historySeq;
  (void)channel;  // both channels carry the same codec; what a message may do does not depend on it

  auto messages = DecodeClientPacket(packet);
  if (!messages) {
    ++stats_.messagesIn;
    Refuse(p, p.handshaken ? std::optional(ErrorCode::Malformed) : std::nullopt, "malformed packet", 4);
    return;
  }
  p.tokens = std::min(options_.rateLimitBurst, p.tokens + (now - p.lastRefill) * options_.rateLimitPerSecond);
  p.byteTokens = std::min(options_.byteBurst, p.byteTokens + (now - p.lastRefill) * options_.byteRatePerSecond);
  p.lastRefill = now;
  if (p.byteTokens < static_cast<double>(packet.size())) {
    // The whole packet: its sender is throttled, and cut if it keeps on.
    stats_.messagesIn += messages->size();
    ++stats_.overByteRate;
    Refuse(p, std::nullopt, "byte rate", 1);
    return;
  }
  p.byteTokens -= static_cast<double>(packet.size());
  for (ClientMessage& msg : *messages) {
    ++stats_.messagesIn;
    if (p.closing) break;
    if (p.tokens < 1.0) {
      Refuse(p, std::nullopt, "rate limit", 1);  // no reply: answering a flood feeds it
      continue;
    }
    p.tokens -= 1.0;
    try {
      Handle(p, msg, now);
    } catch (const InvariantBroken& e) {
      CloseAfterFault(p, e.what());
      break;
    }
  }
}

bool RoomServer::TakeReplayBudget(uint32_t source, double bytes) {
  auto [it, fresh] = replayBudget_.try_emplace(source, Bucket{options_.replayBurst, now_});
  Bucket& b = it->second;
  b.tokens = std::min(options_.replayBurst, b.tokens + (now_ - b.at) * options_.replayBytesPerSecond);
  b.at = now_;
  if (b.tokens < bytes) return false;
  b.tokens -= bytes;
  return true;
}

void RoomServer::CloseAfterFault(Peer& p, const char* what) {
  // The room's state can no longer be trusted, so nobody stays in it; the other rooms go on.
  spdlog::error("room server: {}; closing {}", what, p.room ? "room '" + p.room->name + "'" : "the connection");
  const std::vector<Peer*> closing = p.room ? p.room->members : std::vector<Peer*>{&p};
  for (Peer* m : closing) {
    m->closing = true;
    if (m->quiet) {
      m->quietUntil = -1;  // its place goes with the room, at the next flush
      continue;
    }
    if (!m->dirty) {
      m->dirty = true;
      dirty_.push_back(m->id);
    }
  }
}

void RoomServer::Handle(Peer& p, ClientMessage& msg, double) {
  if (!p.handshaken) {
    if (auto* hello = std::get_if<c2s::Hello>(&msg)) {
      HandleHello(p, *hello);
    } else {
      // Nothing goes back before the handshake beyond what the peer itself sent.
      Refuse(p, std::nullopt, "request before handshake", 4);
    }
    return;
  }
  std::visit(
      [&](auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, c2s::Hello>) Refuse(p, ErrorCode::NotReady, "second handshake");
        else if constexpr (std::is_same_v<T, c2s::SetNickName>) HandleNick(p, m);
        else if constexpr (std::is_same_v<T, c2s::CreateRoom>) HandleCreate(p, m);
        else if constexpr (std::is_same_v<T, c2s::JoinRoom>) HandleJoin(p, m);
        else if constexpr (std::is_same_v<T, c2s::LeaveRoom>) HandleLeave(p);
        else if constexpr (std::is_same_v<T, c2s::SetProperties>) HandleProperties(p, m);
        else if constexpr (std::is_same_v<T, c2s::Rpc>) HandleRpc(p, m);
        else if constexpr (std::is_same_v<T, c2s::Instantiate>) HandleInstantiate(p, m);
        else if constexpr (std::is_same_v<T, c2s::TransferOwnership>) HandleTransfer(p, m);
        else if constexpr (std::is_same_v<T, c2s::Destroy>) HandleDestroy(p, m);
        else if constexpr (std::is_same_v<T, c2s::Sync>) HandleSync(p, m);
        else if constexpr (std::is_same_v<T, c2s::ClaimSeat>) HandleClaim(p, m);
        else if constexpr (std::is_same_v<T, c2s::RewardToken>) p.rewardToken = std::move(m.token);
        else if constexpr (std::is_same_v<T, c2s::Resume>) HandleResume(p, m);
        else if constexpr (std::is_same_v<T, c2s::RemoveBuffered>) HandleRemoveBuffered(p, m);
      },
      msg);
}

void RoomServer::HandleHello(Peer& p, const c2s::Hello& m) {
  if (m.protocolVersion != kProtocolVersion || m.appVersion.empty()) {
    // The reply (5 bytes) is never larger than the hello that asked for it.
    Queue(p, s2c::Error{static_cast<uint16_t>(ErrorCode::ProtocolMismatch), ""});
    p.closing = true;
    ++stats_.droppedByRule;
    return;
  }
  EndPending(p);
  p.handshaken = true;
  p.appVersion = m.appVersion;
  Queue(p, s2c::Welcome{});
  SendRoomList(p);
}

void RoomServer::HandleNick(Peer& p, const c2s::SetNickName& m) {
  p.nickName = m.nickName;
  if (p.room) QueueToRoom(*p.room, s2c::NickNameChanged{p.actor, p.nickName}, &p);
}


void RoomServer::Refuse(Peer& p, std::optional<ErrorCode> code, const char* message, int weight) {
  ++stats_.droppedByRule;
  if (code && p.handshaken) Queue(p, s2c::Error{static_cast<uint16_t>(*code), message});
  if (weight == 0) return;
  p.violationScore = std::max(0.0, p.violationScore - (now_ - p.lastViolation) * options_.violationDecayPerSecond);
  p.lastViolation = now_;
  p.violationScore += weight;
  if (p.violationScore >= options_.violationLimit || !p.handshaken) {
    if (!p.closing) ++stats_.closedForViolations;
    p.closing = true;
    if (!p.dirty) {
      p.dirty = true;
      dirty_.push_back(p.id);
    }
  }
}


void RoomServer::Queue(Peer& p, const ServerMessage& msg) {
  std::vector<uint8_t> bytes;
  Encode(msg, bytes);
  Queue(p, Channel::Reliable, bytes);
}

void RoomServer::QueueToRoom(Room& room, const ServerMessage& msg, const Peer* except) {
  std::vector<uint8_t> bytes;
  Encode(msg, bytes);
  for (Peer* m : room.members)
    if (m != except) Queue(*m, Channel::Reliable, bytes);
}

void RoomServer::Queue(Peer& p, Channel channel, std::span<const uint8_t> encoded) {
  if (p.quiet) return;  // what a quiet member misses of the room comes back with its resume
  if (channel == Channel::Reliable) ++p.sentCount;
  BatchBuilder& batch = channel == Channel::Sync ? p.out.sync : p.out.reliable;
  if (!batch.Empty() && !batch.Fits(encoded.size(), options_.maxPacketBytes)) {
    sink_.Send(p.id, channel, batch.Packet());
    ++stats_.packetsOut;
    batch.Clear();
  }
  batch.Add(encoded);
  ++stats_.messagesOut;
  if (!p.dirty) {
    p.dirty = true;
    dirty_.push_back(p.id);
  }
}

void RoomServer::FlushPeer(Peer& p) {
  if (!p.out.reliable.Empty()) {
    sink_.Send(p.id, Channel::Reliable, p.out.reliable.Packet());
    ++stats_.packetsOut;
    p.out.reliable.Clear();
  }
  if (!p.out.sync.Empty()) {
    sink_.Send(p.id, Channel::Sync, p.out.sync.Packet());
    ++stats_.packetsOut;
    p.out.sync.Clear();
  }
}

void RoomServer::Flush(double now) {
  now_ = now;
  // Handshake time-outs: a connection may not sit in a pending place for long. The order
  // is the connection order, so the timed-out ones (and the stale entries) are at its front.
  while (!pendingOrder_.empty()) {
    auto it = peers_.find(pendingOrder_.front());
    if (it != peers_.end() && !it->second->handshaken) {
      if (now - it->second->connectedAt <= options_.handshakeTimeoutSeconds) break;
      ++stats_.droppedByRule;
      ForgetPending(it);
    }
    pendingOrder_.pop_front();
  }
  if (router_) TakeRouted();
  if (!away_.empty()) ExpireQuiet();
  if (now - lastBudgetSweep_ >= 5.0) {
    // A budget that has filled up again is the same as none.
    lastBudgetSweep_ = now;
    std::erase_if(replayBudget_, [&](const auto& entry) {
      return entry.second.tokens + (now - entry.second.at) * options_.replayBytesPerSecond >= options_.replayBurst;
    });
  }
  // Asking the router walks every connection: once per list interval, not once per round.
  if (router_ && now - lastLobbyReport_ >= options_.lobbyReportSeconds) {
    // Connected peers not in a room; quiet members are counted as members but are not peers.
    lastLobbyReport_ = now;
    const int64_t connected = static_cast<int64_t>(peers_.size() + away_.size());
    const int lobby = static_cast<int>(std::max<int64_t>(0, connected - static_cast<int64_t>(stats_.members)));
    if (lobby != reportedLobby_) router_->LobbyChanged(lobby);
    reportedLobby_ = lobby;
  }
  if (router_ && now - lastRouterPoll_ >= options_.roomListIntervalSeconds) {
    lastRouterPoll_ = now;
    PollRouterList();
  }
  if (!listDirty_.empty() && now - lastListPush_ >= options_.roomListIntervalSeconds) {
    lastListPush_ = now;
    for (auto& [id, p] : peers_)
      if (p->handshaken && !p->room && !p->closing && listDirty_.count(p->appVersion)) {
        try {
          SendRoomList(*p);
        } catch (const InvariantBroken& e) {
          CloseAfterFault(*p, e.what());
        }
      }
    listDirty_.clear();
  }
  // Swapped, not moved: both lists keep their capacity from round to round.
  flushing_.swap(dirty_);
  for (PeerId id : flushing_) {
    auto it = peers_.find(id);
    if (it == peers_.end()) continue;
    Peer& p = *it->second;
    p.dirty = false;
    FlushPeer(p);
    if (p.closing) sink_.Close(id);
  }
  flushing_.clear();
}


}  // namespace rumble::server
