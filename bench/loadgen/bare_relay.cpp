// rumble-bare-relay: the yardstick for rumble-server. It does nothing but forward: a client's
// first packet names its room (a 4-byte number), and every packet after that goes unchanged,
// on the same channel, to the other members of that room. `rumble-loadgen --bare` drives it
// with the same traffic as the real server, so the two can be compared on one machine.

#include <CLI/CLI.hpp>
#include <enet/enet.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

volatile std::sig_atomic_t gStop = 0;

struct Member {
  int32_t room = -1;
};

}  // namespace

int main(int argc, char** argv) {
  uint16_t port = 17778;
  std::string bind = "127.0.0.1";
  size_t maxPeers = 4096;
  int socketBuffer = 4 << 20;
  CLI::App app{"A relay that only forwards, to measure rumble-server against"};
  app.add_option("--port", port, "UDP port");
  app.add_option("--bind", bind, "address to listen on");
  app.add_option("--max-peers", maxPeers, "connections at once")->check(CLI::Range(1, 4095));
  app.add_option("--socket-buffer", socketBuffer, "socket send and receive buffer in bytes");
  CLI11_PARSE(app, argc, argv);

  if (enet_initialize() != 0) return 1;
  ENetAddress address{};
  if (enet_address_set_host_ip(&address, bind.c_str()) != 0) {
    std::fprintf(stderr, "rumble-bare-relay: bad bind address '%s'\n", bind.c_str());
    return 2;
  }
  address.port = port;
  ENetHost* host = enet_host_create(&address, maxPeers, 2, 0, 0);
  if (!host) {
    std::fprintf(stderr, "rumble-bare-relay: cannot bind %s:%u\n", bind.c_str(), port);
    return 1;
  }
  enet_socket_set_option(host->socket, ENET_SOCKOPT_RCVBUF, socketBuffer);
  enet_socket_set_option(host->socket, ENET_SOCKOPT_SNDBUF, socketBuffer);
  std::signal(SIGINT, [](int) { gStop = 1; });
  std::signal(SIGTERM, [](int) { gStop = 1; });

  std::unordered_map<int32_t, std::vector<ENetPeer*>> rooms;
  std::vector<Member> members(maxPeers);
  auto memberOf = [&](ENetPeer* peer) -> Member& { return members[peer - host->peers]; };

  while (!gStop) {
    ENetEvent ev;
    int r = enet_host_service(host, &ev, 100);
    for (; r > 0; r = enet_host_check_events(host, &ev)) {
      Member& member = memberOf(ev.peer);
      if (ev.type == ENET_EVENT_TYPE_CONNECT) {
        // The same as the real server: ENet's throttle would drop unreliable packets at random.
        enet_peer_throttle_configure(ev.peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, ENET_PEER_PACKET_THROTTLE_SCALE, 0);
        member = {};
      } else if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
        if (member.room >= 0) std::erase(rooms[member.room], ev.peer);
        member = {};
      } else if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
        ENetPacket* packet = ev.packet;
        if (member.room < 0) {
          if (packet->dataLength == sizeof(int32_t)) {
            std::memcpy(&member.room, packet->data, sizeof(int32_t));
            rooms[member.room].push_back(ev.peer);
          }
        } else {
          // One packet, shared by every receiver: ENet frees it after the last send.
          for (ENetPeer* other : rooms[member.room])
            if (other != ev.peer) enet_peer_send(other, ev.channelID, packet);
        }
        if (packet->referenceCount == 0) enet_packet_destroy(packet);
      }
    }
    if (r < 0) {
      std::fprintf(stderr, "rumble-bare-relay: ENet service failed\n");
      break;
    }
  }
  enet_host_destroy(host);
  enet_deinitialize();
  return 0;
}
