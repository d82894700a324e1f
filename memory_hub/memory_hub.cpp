/*
 * Joins clients to a room server inside one process, with simulated delay, loss and dropped
 * connections. Each client's Transport and the hub share a Link record holding one queue per
 * direction, ordered by delivery time. A client's Service drives everything: it pumps the hub,
 * which hands due packets to the server and flushes it, then collects what is due for that client.
 * Time comes only from the callers, and the random delays from one seeded generator.
 */
#include "memory_hub/memory_hub.h"

namespace rumble::net {

class MemoryHub::Transport final : public ClientTransport {
 public:
  Transport(MemoryHub& hub, server::PeerId id) : hub_(hub), id_(id) {}
  ~Transport() override { Disconnect(); }

  void Connect() override {
    // Indexing creates the link again if Disconnect erased it. The connection itself is made in
    // Service, which can report the outcome as an event.
    Link& link = hub_.links_[id_];
    if (link.open) return;
    pendingConnect_ = true;
  }

  bool Send(protocol::Channel channel, std::span<const uint8_t> packet) override {
    auto it = hub_.links_.find(id_);
    if (it == hub_.links_.end() || !it->second.open) return false;
    hub_.Enqueue(it->second, true, channel, packet);
    return true;
  }

  void Service(double now, std::vector<TransportEvent>& out) override {
    hub_.Pump(now);
    if (auto it = hub_.links_.find(id_); it != hub_.links_.end()) {
      Link& link = it->second;
      // Keys are pairs of time and sequence number, so the first entry is the earliest and equal
      // times keep their sending order.
      while (!link.toClient.empty() && link.toClient.begin()->first.first <= now) {
        auto node = link.toClient.extract(link.toClient.begin());
        out.push_back({TransportEvent::Kind::Received, node.mapped().channel, std::move(node.mapped().bytes), {}});
      }
      // The closing is reported once, and only after the packets still on their way have been
      // delivered.
      if (link.closedByServer && link.toClient.empty()) {
        link.closedByServer = false;
        out.push_back({TransportEvent::Kind::Disconnected, protocol::Channel::Reliable, {},
                       "the room server closed the connection"});
      }
    }
    // Last, so that the server's answer to the hello sent with the connect comes with the
    // next step, a round trip later, as over a real link.
    if (pendingConnect_) {
      pendingConnect_ = false;
      // Clients may pass different times; the shared clock never runs backward.
      hub_.now_ = std::max(hub_.now_, now);
      Link& fresh = hub_.links_[id_];
      // A link that was cut refuses new connections until its outage is over.
      if (hub_.now_ < fresh.cutUntil) {
        out.push_back({TransportEvent::Kind::Disconnected, protocol::Channel::Reliable, {}, "the room server did not answer"});
      } else if (hub_.server_.OnConnect(id_, hub_.now_)) {
        fresh.open = true;
        if (!Greeting().empty()) hub_.Enqueue(fresh, true, protocol::Channel::Reliable, Greeting());
        out.push_back({TransportEvent::Kind::Connected, protocol::Channel::Reliable, {}, {}});
      } else {
        out.push_back({TransportEvent::Kind::Disconnected, protocol::Channel::Reliable, {}, "refused"});
      }
    }
  }

  void Disconnect() override {
    auto it = hub_.links_.find(id_);
    if (it == hub_.links_.end()) return;
    // A link closed by the hub has already been reported to the server, so it is not reported
    // twice.
    if (it->second.open) hub_.server_.OnDisconnect(id_);
    hub_.links_.erase(it);
  }

 private:
  MemoryHub& hub_;
  server::PeerId id_;
  bool pendingConnect_ = false;
};

MemoryHub::MemoryHub(const server::ServerOptions& options, uint64_t seed) : server_(options, *this), rng_(seed) {}

MemoryHub::~MemoryHub() = default;

std::unique_ptr<ClientTransport> MemoryHub::CreateClient(const LinkConditions& conditions) {
  const server::PeerId id = nextId_++;
  links_[id].conditions = conditions;
  return std::make_unique<Transport>(*this, id);
}

double MemoryHub::Uniform(double lo, double hi) {
  // An empty range gives a fixed delay and draws nothing from the generator.
  if (hi <= lo) return lo;
  return std::uniform_real_distribution<double>(lo, hi)(rng_);
}

void MemoryHub::Enqueue(Link& link, bool toServer, protocol::Channel channel, std::span<const uint8_t> bytes) {
  const LinkConditions& c = link.conditions;
  double at;
  if (channel == protocol::Channel::Sync) {
    // Sync packets may be lost, and each has its own delay, so a later one can overtake an earlier
    // one.
    if (c.syncDropRate > 0 && std::uniform_real_distribution<double>(0, 1)(rng_) < c.syncDropRate) return;
    at = now_ + Uniform(c.syncDelayMin, c.syncDelayMax);
  } else {
    double& last = toServer ? link.lastReliableToServer : link.lastReliableToClient;
    // Reliable packets never overtake each other: if one is due at 0.10 and the next draws 0.07,
    // the next is also set to 0.10 and the sequence number keeps it second.
    at = std::max(last, now_ + Uniform(c.reliableDelayMin, c.reliableDelayMax));
    last = at;
  }
  auto& queue = toServer ? link.toServer : link.toClient;
  queue.emplace(std::make_pair(at, seq_++), Item{channel, {bytes.begin(), bytes.end()}});
}

void MemoryHub::Pump(double now) {
  now_ = std::max(now_, now);
  // Deliver in global time order so that packets of different clients interleave as sent.
  for (;;) {
    // The search starts afresh for every packet, as handling one may change the links or their
    // queues.
    Link* best = nullptr;
    server::PeerId bestId = 0;
    for (auto& [id, link] : links_) {
      if (!link.open || link.toServer.empty()) continue;
      const auto& key = link.toServer.begin()->first;
      if (key.first > now_) continue;
      if (!best || key < best->toServer.begin()->first) {
        best = &link;
        bestId = id;
      }
    }
    if (!best) break;
    // Taken out of the queue first, so the packet's bytes stay valid whatever the server does to
    // the link meanwhile.
    auto node = best->toServer.extract(best->toServer.begin());
    server_.OnReceive(bestId, node.mapped().channel, node.mapped().bytes, now_);
  }
  server_.Flush(now_);
  // Closing waits until after the flush, because Send drops packets for a link that is no longer
  // open. A peer listed twice is skipped the second time.
  for (server::PeerId id : closing_) {
    auto it = links_.find(id);
    if (it == links_.end() || !it->second.open) continue;
    it->second.open = false;
    it->second.closedByServer = true;
    it->second.toServer.clear();
    server_.OnDisconnect(id);
  }
  closing_.clear();
}

void MemoryHub::Cut(int client, double seconds) {
  // Clients are counted from 0 and peer ids from 1, so client 0 is peer 1.
  auto it = links_.find(static_cast<server::PeerId>(client) + 1);
  if (it == links_.end()) return;
  Link& link = it->second;
  link.cutUntil = now_ + seconds;
  // Unlike a close by the server, a cut also loses the packets already on their way to the client.
  link.toServer.clear();
  link.toClient.clear();
  if (!link.open) return;
  link.open = false;
  link.closedByServer = true;  // the client hears of it at its next Service
  server_.OnDisconnect(it->first, true);
}

void MemoryHub::Send(server::PeerId peer, protocol::Channel channel, std::span<const uint8_t> packet) {
  auto it = links_.find(peer);
  if (it == links_.end() || !it->second.open) return;
  Enqueue(it->second, false, channel, packet);
}

// Only noted here; the next pass through the end of Pump carries it out.
void MemoryHub::Close(server::PeerId peer) { closing_.push_back(peer); }

}  // namespace rumble::net
