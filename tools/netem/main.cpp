// rumble-netem: a UDP proxy between room clients and a room server that delays, jitters,
// loses, duplicates and reorders datagrams, each direction on its own terms, and cuts one
// client's traffic for a while on demand. Seeded, so a run can be repeated.
//
//   rumble-netem --listen 127.0.0.1:0 --to 127.0.0.1:7777 --both delay=150,jitter=50,loss=0.05,dup=0.01 \
//                --cut 1@20+10 --seed 7
//
// It prints "rumble-netem on HOST:PORT" once it listens (port 0 picks a free one), and the
// datagrams it carried, dropped and copied when it ends (SIGINT, SIGTERM or --for).
#include <CLI/CLI.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <queue>
#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "protocol/messages.h"
#include "tools/netem/enet_datagram.h"
#include "tools/netem/netem.h"

namespace {

using namespace rumble::netem;

// The handler does no more than set this flag; the main loop tests it on every turn and does the
// printing and closing itself.
volatile std::sig_atomic_t gStop = 0;
void OnSignal(int) { gStop = 1; }

// Seconds on the steady clock, so setting the wall clock neither hurries nor holds back a queued
// datagram. The origin means nothing; only differences between two readings are used.
double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Splits at the last colon and takes a dotted IPv4 address before it, since inet_pton resolves no
// host names: "localhost:7777" is refused. On false, `out` may already be partly overwritten.
bool ParseAddress(const std::string& text, sockaddr_in& out) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  const auto port = rumble::text::ParseInteger<uint16_t>(std::string_view(text).substr(colon + 1));
  std::memset(&out, 0, sizeof out);
  out.sin_family = AF_INET;
  if (!port || inet_pton(AF_INET, text.substr(0, colon).c_str(), &out.sin_addr) != 1) return false;
  out.sin_port = htons(*port);
  return true;
}

// A client's index in the `clients` vector is its number everywhere: in cuts, in queued datagrams
// and, plus one, in the poll list. Clients are therefore only ever appended, never removed or
// reordered.
struct Client {
  sockaddr_in address{};
  int upstream = -1;  // its own socket to the server, so the server tells the clients apart
  double firstAt = 0;
  std::set<int32_t> syncedViews;  // the objects whose state it sends
};

// The payloads of the state channel's whole sends in one datagram.
std::vector<std::span<const uint8_t>> StatePayloads(const std::vector<uint8_t>& datagram) {
  // The spans point into `datagram`, which has to outlive them. Fragments are left out because one
  // piece of a message cannot be decoded alone.
  std::vector<std::span<const uint8_t>> out;
  for (const EnetSend& send : EnetSends(datagram))
    if (send.channel == static_cast<uint8_t>(rumble::protocol::Channel::Sync) && !send.fragment)
      out.push_back(send.payload);
  return out;
}

// After a cut: when the first state of the cut client's objects reached another client.
struct CutWatch {
  Cut cut;
  std::optional<double> reachedAfter;  // seconds from the cut's end
};

// One copy waiting for its delivery time. It owns its bytes, as the receive buffer is overwritten
// by the next datagram.
struct Datagram {
  double due;
  uint64_t seq;
  size_t client;
  bool up;
  std::vector<uint8_t> bytes;
  // Equal due times fall back to the order of queueing. Without `seq` the heap could hand out two
  // datagrams due at the same moment in either order, adding reordering nobody asked for.
  bool operator>(const Datagram& o) const { return due != o.due ? due > o.due : seq > o.seq; }
};

// `in`, `lost`, `copied` and `cut` count arriving datagrams, while `out` counts copies sent on.
// Ten in, with one lost and one doubled, make ten out. Copies still queued at the end are in no
// `out`.
struct Counts {
  uint64_t in = 0, out = 0, lost = 0, copied = 0, cut = 0;
  uint64_t bytesOut = 0;
};

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"A UDP proxy for room clients that misbehaves on demand: delay, jitter, loss, duplicates, reordering, cuts."};
  std::string listen = "127.0.0.1:0", to, both, up, down;
  std::vector<std::string> cutTexts;
  uint64_t seed = 1;
  double forSeconds = 0;
  app.add_option("--listen", listen, "HOST:PORT the clients send to (port 0: a free one)")->capture_default_str();
  app.add_option("--to", to, "HOST:PORT of the room server")->required();
  app.add_option("--both", both, "both directions: delay=MS,jitter=MS,loss=P,dup=P,reorder=P,reorderms=MS");
  app.add_option("--up", up, "client to server, on top of --both");
  app.add_option("--down", down, "server to client, on top of --both");
  app.add_option("--cut", cutTexts, "N@START+SECONDS[/up|/down]: client N (from 0, by first datagram) is cut "
                                    "START seconds after its first datagram, for SECONDS");
  app.add_option("--seed", seed, "seed of every draw")->capture_default_str();
  app.add_option("--for", forSeconds, "stop after this many seconds (0: until a signal)");
  CLI11_PARSE(app, argc, argv);

  std::string why;
  // The shared text and the direction's own are parsed as one string, the shared part first:
  // `--both delay=150 --up loss=0.1` gives "delay=150,loss=0.1" here, and with neither option the
  // parser gets a lone comma.
  const auto upward = ParseDirection(both + "," + up, &why);
  // Bad arguments end the program with status 2, through the comma operator; a front socket that
  // cannot be opened or bound ends it with 1.
  if (!upward) return std::fprintf(stderr, "rumble-netem: %s\n", why.c_str()), 2;
  const auto downward = ParseDirection(both + "," + down, &why);
  if (!downward) return std::fprintf(stderr, "rumble-netem: %s\n", why.c_str()), 2;
  std::vector<Cut> cuts;
  for (const std::string& t : cutTexts) {
    const auto c = ParseCut(t, &why);
    if (!c) return std::fprintf(stderr, "rumble-netem: %s\n", why.c_str()), 2;
    cuts.push_back(*c);
  }
  sockaddr_in listenAddress{}, server{};
  if (!ParseAddress(listen, listenAddress)) return std::fprintf(stderr, "rumble-netem: --listen takes HOST:PORT\n"), 2;
  if (!ParseAddress(to, server)) return std::fprintf(stderr, "rumble-netem: --to takes HOST:PORT\n"), 2;

  const int front = socket(AF_INET, SOCK_DGRAM, 0);
  if (front < 0 || bind(front, reinterpret_cast<sockaddr*>(&listenAddress), sizeof listenAddress) != 0) {
    std::fprintf(stderr, "rumble-netem: cannot listen on %s: %s\n", listen.c_str(), std::strerror(errno));
    return 1;
  }
  // With port 0 the system picks the port at bind, so the address is read back before it is
  // printed. The flush lets a script reading through a pipe see the line at once.
  socklen_t len = sizeof listenAddress;
  getsockname(front, reinterpret_cast<sockaddr*>(&listenAddress), &len);
  char host[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &listenAddress.sin_addr, host, sizeof host);
  std::printf("rumble-netem on %s:%u\n", host, ntohs(listenAddress.sin_port));
  std::fflush(stdout);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);

  Fates fates(seed);
  std::vector<Client> clients;
  // Address and port stay in network byte order: they only serve to recognise a sender, so their
  // numeric order does not matter.
  std::map<std::pair<uint32_t, uint16_t>, size_t> byAddress;
  // std::greater turns the queue round, so the earliest due datagram is on top.
  std::priority_queue<Datagram, std::vector<Datagram>, std::greater<>> due;
  uint64_t seq = 0;
  Counts counts[2];  // [0] up, [1] down
  const double started = Now();
  // Larger than any UDP payload over IPv4, so no datagram is cut short on receipt.
  std::vector<uint8_t> buffer(65536);
  std::vector<pollfd> fds;

  std::vector<CutWatch> watches;
  for (const Cut& c : cuts) watches.push_back({c, std::nullopt});
  // What the proxy learns of the game it carries: the objects each client sends the state of
  // (up), and when that state first reaches another client after the client's cut (down).
  auto look = [&](const Datagram& d, double now) {
    // Called on delivery, not on arrival, so lost and cut datagrams teach it nothing and the times
    // include the link's delay.
    Client& from = clients[d.client];
    if (d.up) {
      for (auto payload : StatePayloads(d.bytes))
        if (auto messages = rumble::protocol::DecodeClientPacket(payload))
          for (const auto& m : *messages)
            if (auto* sync = std::get_if<rumble::protocol::c2s::Sync>(&m)) from.syncedViews.insert(sync->viewId);
      return;
    }
    for (CutWatch& w : watches) {
      // Passes over a watch already answered, one whose client has not appeared yet, and datagrams
      // going to the cut client itself.
      if (w.reachedAfter || static_cast<size_t>(w.cut.client) >= clients.size() ||
          static_cast<size_t>(w.cut.client) == d.client)
        continue;
      const Client& cut = clients[static_cast<size_t>(w.cut.client)];
      // For `1@20+10` and a client first heard at 5 s, the cut ends at 35 s; its state delivered
      // to another client at 35.25 s records 0.25.
      const double end = cut.firstAt + w.cut.start + w.cut.seconds;
      if (now < end) continue;
      for (auto payload : StatePayloads(d.bytes))
        if (auto messages = rumble::protocol::DecodeServerPacket(payload))
          for (const auto& m : *messages)
            if (auto* sync = std::get_if<rumble::protocol::s2c::Sync>(&m); sync && cut.syncedViews.count(sync->viewId))
              w.reachedAfter = now - end;
    }
  };


  // Both directions enter here: a datagram is counted, checked against the cuts, given its fate
  // and queued. Nothing is sent from here; the delivery loop does that once a copy is due.
  auto take = [&](size_t client, bool isUp, const uint8_t* data, size_t size) {
    Counts& c = counts[isUp ? 0 : 1];
    ++c.in;
    const double now = Now();
    // Cuts are judged at arrival, so a datagram queued before a cut begins is still delivered
    // during it. A cut datagram returns before the draw and uses up no random numbers.
    if (IsCut(cuts, static_cast<int>(client), now - clients[client].firstAt, isUp)) {
      ++c.cut;
      return;
    }
    const std::vector<double> delays = fates.Draw(isUp ? *upward : *downward);
    if (delays.empty()) ++c.lost;
    if (delays.size() > 1) ++c.copied;
    // Each delay is one copy: 0.150 and 0.162 queue the same bytes twice, with consecutive `seq`,
    // and an empty list queues nothing.
    for (double d : delays) due.push({now + d, seq++, client, isUp, std::vector<uint8_t>(data, data + size)});
  };

  while (!gStop && (forSeconds <= 0 || Now() - started < forSeconds)) {
    fds.clear();
    fds.push_back({front, POLLIN, 0});
    // Entry 0 is the front socket and entry i belongs to client i - 1. The list is rebuilt each
    // turn because clients may have joined in the last one.
    for (const Client& c : clients) fds.push_back({c.upstream, POLLIN, 0});
    int waitMs = 50;
    // Waits until the next copy is due, but at most 50 ms so that the stop flag and `--for` are
    // looked at regularly. One due in 400 ms gives 50, one due in 12.7 ms gives 12, and an overdue
    // one gives 0.
    if (!due.empty()) waitMs = std::clamp(static_cast<int>((due.top().due - Now()) * 1000), 0, 50);
    // A signal interrupts poll with EINTR; that falls through with no events set, and the loop's
    // condition then sees the flag.
    if (poll(fds.data(), fds.size(), waitMs) < 0 && errno != EINTR) break;
    if (fds[0].revents & POLLIN) {
      // Reads until the socket is empty; MSG_DONTWAIT makes the last call fail instead of
      // blocking.
      for (;;) {
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n = recvfrom(front, buffer.data(), buffer.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0) break;
        const auto key = std::make_pair(from.sin_addr.s_addr, from.sin_port);
        auto it = byAddress.find(key);
        if (it == byAddress.end()) {
          Client c;
          c.address = from;
          // The client's clock starts here, and its cuts are timed from it.
          c.firstAt = Now();
          c.upstream = socket(AF_INET, SOCK_DGRAM, 0);
          // Connecting a UDP socket sends nothing: it fixes the server as destination and lets in
          // only the server's datagrams. After a failure the sender is not recorded, so its next
          // datagram tries again.
          if (c.upstream < 0 || connect(c.upstream, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
            std::fprintf(stderr, "rumble-netem: cannot open a socket to the server: %s\n", std::strerror(errno));
            if (c.upstream >= 0) close(c.upstream);
            continue;
          }
          // The size before the push is the new client's index, so these two lines must stay in
          // this order.
          it = byAddress.emplace(key, clients.size()).first;
          clients.push_back(c);
        }
        take(it->second, true, buffer.data(), static_cast<size_t>(n));
      }
    }
    // Bounded by the poll list, not by `clients`: a client added just above has no entry until the
    // next turn.
    for (size_t i = 1; i < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      for (;;) {
        const ssize_t n = recv(fds[i].fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0) break;
        take(i - 1, false, buffer.data(), static_cast<size_t>(n));
      }
    }
    const double now = Now();
    while (!due.empty() && due.top().due <= now) {
      // Refers to the queue's own top element, so the pop has to come after the last use of it.
      const Datagram& d = due.top();
      const Client& c = clients[d.client];
      if (d.up) send(c.upstream, d.bytes.data(), d.bytes.size(), 0);
      else sendto(front, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&c.address), sizeof c.address);
      ++counts[d.up ? 0 : 1].out;
      counts[d.up ? 0 : 1].bytesOut += d.bytes.size();
      look(d, now);
      due.pop();
    }
  }
  for (int i = 0; i < 2; ++i)
    std::fprintf(stderr, "rumble-netem: %s %llu in, %llu out, %llu lost, %llu copied, %llu cut\n", i == 0 ? "up" : "down",
                 static_cast<unsigned long long>(counts[i].in), static_cast<unsigned long long>(counts[i].out),
                 static_cast<unsigned long long>(counts[i].lost), static_cast<unsigned long long>(counts[i].copied),
                 static_cast<unsigned long long>(counts[i].cut));
  // The floor keeps the division below from dividing by zero. 600000 bytes delivered to and from 2
  // clients over 60 s print as 5000.
  const double elapsed = std::max(1e-3, Now() - started);
  if (!clients.empty())
    std::fprintf(stderr, "rumble-netem: %zu clients, %.0f bytes per client per second (both ways, delivered)\n",
                 clients.size(), static_cast<double>(counts[0].bytesOut + counts[1].bytesOut) / clients.size() / elapsed);
  for (const CutWatch& w : watches) {
    // The other branch also covers a client that never came and a run that ended before the cut
    // did.
    if (w.reachedAfter)
      std::fprintf(stderr, "rumble-netem: client %d's state reached another client %.3f s after its cut ended\n",
                   w.cut.client, *w.reachedAfter);
    else
      std::fprintf(stderr, "rumble-netem: client %d's state reached no other client after its cut ended\n", w.cut.client);
  }
  for (const Client& c : clients) close(c.upstream);
  close(front);
  return 0;
}
