#pragma once
// The room service on an ENet host, with limits tight enough for outside input, and a
// variant that runs it on a background thread inside another program.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/connect_cookies.h"
#include "server/datagram_batch.h"
#include "server/refusal_log.h"
#include "server/round_pacer.h"
#include "server/room_server.h"
#include "server/websocket_door.h"

typedef struct _ENetHost ENetHost;
typedef struct _ENetPeer ENetPeer;
typedef struct _ENetEvent ENetEvent;
typedef struct _ENetPacket ENetPacket;

namespace rumble::server {

struct EnetServerOptions {
  std::string bindAddress = "0.0.0.0";
  uint16_t port = 7777;                // 0 picks a free port
  size_t maxPeers = 256;               // at most ENet's 4,095; slots not in use cost next to nothing
  size_t maxPeersPerAddress = 8;
  // Slots in ENet's own handshake (a connect answered, the answer not yet acknowledged).
  // Such a slot costs a forged datagram nothing, so few are given: a connect finding them
  // all taken evicts the oldest, and one not finished in time is dropped, which also bounds
  // the answers sent again to an address that never replies. A slot younger than a quarter
  // of halfOpenTimeoutMs is never evicted (its client may already count itself connected):
  // the connect that would have evicted it is dropped, and asked again.
  size_t maxHalfOpen = 64;
  // ... and from one address: a flood from a few addresses or networks evicts its own
  // slots (the oldest of the address holding the most, in the /24 holding the most), never
  // a newcomer's from elsewhere that a long round trip keeps half-open. 0: no share.
  size_t maxHalfOpenPerAddress = 4;
  // From this many half-open handshakes on, a connect makes a slot only when it carries a
  // cookie this server gave its address and port (protocol/connect_cookie.h), as SYN cookies
  // do: forged connects, which never hear the answer, then hold nothing and evict nothing,
  // however many addresses they come from. While handshakes are fewer, a connect without one
  // (an older client's) is taken as before. More than maxHalfOpen: no cookie is ever asked.
  size_t halfOpenWithoutCookie = 16;
  uint32_t halfOpenTimeoutMs = 2000;
  size_t maxPacketBytes = protocol::kMaxServerPacketBytes;  // also caps fragments of one packet
  // Per peer, received and queued for reassembly or dispatch. ENet stops taking a peer's data
  // at this cap, and data held out of order behind a refused piece then waits for ever: the
  // cap must hold all a client can have in flight (its 64 KiB window, fragments counted as the
  // whole packet they belong to) with room to spare.
  size_t maxWaitingBytes = 256 * 1024;
  // ENet's time-out of a silent peer (see enet_peer_timeout).
  uint32_t timeoutLimit = 32;
  uint32_t timeoutMinimumMs = 5000;
  uint32_t timeoutMaximumMs = 30000;
  size_t maxEventsPerFlush = 20000;    // bounds the time before queued output goes out under load
  uint32_t maxRoundMillis = 50;        // ... and so does this, for a round of costly events
  // Bytes queued for one peer and not yet acknowledged. A peer whose backlog would pass
  // this is cut off: a client that keeps asking for more than it takes in costs the server
  // a bounded amount of memory. A join to a full room is well under it.
  size_t maxBacklogBytes = 1 << 20;
  // The pause between rounds: fewer walks over ENet's peers, fewer wake-ups and more
  // messages per datagram once the shard is busy, none while it is quiet (see RoundPacer).
  RoundPacing pacing;
  size_t socketBufferBytes = 4 << 20;  // receive and send buffers; 0 keeps ENet's
  ServerOptions room;
};

class EnetServer final : private PeerSink {
 public:
  // With a router, rooms may live on other shards (see RoomRouter).
  explicit EnetServer(const EnetServerOptions& options, RoomRouter* router = nullptr);
  ~EnetServer() override;
  EnetServer(const EnetServer&) = delete;
  EnetServer& operator=(const EnetServer&) = delete;

  // Opens the socket. False (and a log line) when the address cannot be bound.
  bool Start();
  // Lets the peers of a WebSocket door into this server's rooms, beside the ENet ones; the
  // door outlives the server's rounds. Set before the first Service.
  void AttachDoor(WebSocketDoor* door) { door_ = door; }
  // One round: wait up to waitMs for traffic, take every waiting event, then send what is
  // due to each client together and flush once.
  void Service(uint32_t waitMs);
  void Stop();

  uint16_t Port() const { return port_; }
  const ServerStats& Stats() const { return core_.Stats(); }
  uint64_t Rounds() const { return rounds_; }
  // The pause before the next round now, in seconds, and the arrival rate it follows.
  double PauseSeconds() const { return pacer_.PauseSeconds(); }
  double ArrivalsPerSecond() const { return pacer_.ArrivalsPerSecond(); }
  // Handshakes of ENet evicted, turned away or dropped unfinished (see EnetServerOptions::maxHalfOpen).
  uint64_t HalfOpenDropped() const { return halfOpenLog_.Total(); }
  // Connects dropped unread for want of a cookie (see EnetServerOptions::halfOpenWithoutCookie).
  uint64_t ConnectsWithoutCookie() const { return cookieLog_.Total(); }
  // Connections cut off for a backlog over EnetServerOptions::maxBacklogBytes.
  uint64_t ClosedForBacklog() const { return backlogLog_.Total(); }
  // The peer slots ENet is shown and walks: grows with the connections, at most maxPeers.
  size_t PeerWindow() const;
  // The IPv4 address (network order) a connected peer comes from; nullopt once it is gone.
  std::optional<uint32_t> PeerAddress(PeerId id) const;
  // Datagrams sent in rounds, and the system calls that carried them.
  const DatagramBatch* Batch() const { return batch_.get(); }

 private:
  bool Readable(uint32_t waitMs);
  void Handle(const ENetEvent& ev);
  void HandleDoor(DoorEvent& ev, double now);
  // The live ENet peer of an id, or null once its connection is gone.
  ENetPeer* PeerOf(PeerId id) const;
  void Send(PeerId id, protocol::Channel channel, std::span<const uint8_t> packet) override;
  void Close(PeerId id) override;
  void Drop(PeerId id) override;
  // Cuts off the peers whose backlog went over the cap during the round.
  void DropOverloaded();
  // The room logic's refusals since the last round, into their bounded logs.
  void LogRefusals(double now);
  // Before ENet reads a datagram: a question for a cookie is answered here; a connect without
  // a cookie is dropped while handshakes are many, and one that finds every half-open slot
  // taken evicts the oldest.
  static int Intercept(ENetHost* host, ENetEvent* event);
  // False when ENet is not to read the datagram.
  bool OnDatagram(std::span<const uint8_t> datagram);
  void AnswerCookie(uint32_t nonce, double now);
  bool OnConnectDatagram(uint32_t data);
  // Drops the half-open slots that are too old; notes when each slot was first seen half-open;
  // bounds the resend waits of the connected ones (protocol::BoundResendWaits).
  void SweepHalfOpen(double now);
  // Until a datagram or a door's event waits, or waitMs pass.
  void WaitForWork(uint32_t waitMs);
  double HalfOpenGraceSeconds() const { return options_.halfOpenTimeoutMs * 0.25e-3; }
  static void PacketFreed(ENetPacket* packet);
  static double Now();

  EnetServerOptions options_;
  RoomServer core_;
  ENetHost* host_ = nullptr;
  WebSocketDoor* door_ = nullptr;
  std::vector<DoorEvent> doorEvents_;
  std::unordered_map<PeerId, uint32_t> doorAddresses_;  // door peers' IPv4 addresses, network order
  std::unique_ptr<DatagramBatch> batch_;
  uint16_t port_ = 0;
  double lastRound_ = 0;   // when the last round's reading ended
  double roundStart_ = 0;  // ... and began, after its wait on the socket
  RoundPacer pacer_;
  uint64_t datagramsSeen_ = 0;  // the batch's datagrams in at the end of the last round
  uint64_t rounds_ = 0;
  PeerId nextSerial_ = 1;
  // Per peer slot, the bytes of packets ENet still holds for it. A packet carries a pointer
  // to its slot's count and takes itself off when ENet frees it; ENet frees every packet of
  // a slot when the slot is reset, and all of them when the host is destroyed.
  std::unique_ptr<size_t[]> backlog_;
  std::vector<PeerId> overloaded_;
  std::unique_ptr<double[]> halfOpenSince_;  // per slot; 0 when the slot is not half-open
  std::vector<ENetPeer*> halfOpenBy_;          // scratch of OnConnectDatagram
  double lastSweep_ = 0;
  ConnectCookies cookies_;
  RefusalLog refusedLog_{"connections refused"};
  RefusalLog closedLog_{"connections closed for breaking the rules or after a fault"};
  RefusalLog evictedLog_{"idle pending connections dropped"};
  RefusalLog backlogLog_{"connections cut off for a backlog over the cap"};
  RefusalLog halfOpenLog_{"unfinished handshakes evicted or timed out"};
  RefusalLog cookieLog_{"connects without a cookie dropped while many handshakes were open"};
  RefusalLog byteRateLog_{"packets dropped for their sender's byte rate"};
  RefusalLog replayLog_{"joins refused for their address's replay budget"};
  RefusalLog seatsLog_{"creates and joins refused for their address's seats on the way"};
  ServerStats logged_;  // the room logic's counts as last logged
};

// The room service on its own thread: for local play and tests.
class BackgroundServer {
 public:
  BackgroundServer() = default;
  ~BackgroundServer() { Stop(); }
  BackgroundServer(const BackgroundServer&) = delete;
  BackgroundServer& operator=(const BackgroundServer&) = delete;

  // Binds (default 127.0.0.1, port 0 = a free one) and starts the thread. False on failure.
  bool Start(EnetServerOptions options = LocalOptions());
  // The bound port, valid after a successful Start.
  uint16_t Port() const { return port_; }
  // Stops the thread and closes the socket; safe to call twice.
  void Stop();

  static EnetServerOptions LocalOptions();

 private:
  std::unique_ptr<EnetServer> server_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  uint16_t port_ = 0;
};

}  // namespace rumble::server
