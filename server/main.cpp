// rumble-server: the room service on UDP.

#include <CLI/CLI.hpp>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <csignal>

#include "server/enet_server.h"

namespace {
std::atomic<bool> gStop{false};
void OnSignal(int) { gStop = true; }
}  // namespace

int main(int argc, char** argv) {
  rumble::server::EnetServerOptions options;
  // Up to half a millisecond between rounds bounds ENet's peer walks to 2,000 a second
  // for little latency; 0 sends as soon as anything is read.
  options.minRoundMicros = 500;
  double statusSeconds = 5.0;
  CLI::App app{"Rune Rumble room service"};
  app.add_option("--port", options.port, "UDP port to listen on")->capture_default_str();
  app.add_option("--bind", options.bindAddress, "address to bind")->capture_default_str();
  app.add_option("--max-peers", options.maxPeers, "connections in all (size it to the expected clients)")
      ->capture_default_str()->check(CLI::Range(1, 4095));
  app.add_option("--max-peers-per-address", options.maxPeersPerAddress, "connections from one IP address")
      ->capture_default_str()->check(CLI::Range(1, 4095));
  app.add_option("--max-pending", options.room.maxPendingPeers, "connections still in their handshake")
      ->capture_default_str();
  app.add_option("--rate", options.room.rateLimitPerSecond, "messages per second per client, sustained")
      ->capture_default_str();
  app.add_option("--burst", options.room.rateLimitBurst, "messages per client at once")->capture_default_str();
  app.add_option("--timeout-ms", options.timeoutMaximumMs, "time after which a silent client is dropped")
      ->capture_default_str();
  app.add_option("--min-round-us", options.minRoundMicros,
                 "shortest time between two sending rounds (more messages per datagram)")
      ->capture_default_str();
  app.add_option("--socket-buffer", options.socketBufferBytes, "socket receive and send buffer bytes (0: ENet's)")
      ->capture_default_str();
  app.add_option("--status-seconds", statusSeconds, "seconds between status lines")->capture_default_str();
  CLI11_PARSE(app, argc, argv);
  options.timeoutMinimumMs = std::min(options.timeoutMinimumMs, options.timeoutMaximumMs);

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);

  rumble::server::EnetServer server(options);
  if (!server.Start()) return 1;
  spdlog::info("rumble-server listening on {}:{}", options.bindAddress, server.Port());

  using Clock = std::chrono::steady_clock;
  auto nextStatus = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(statusSeconds));
  while (!gStop) {
    server.Service(50);
    if (Clock::now() >= nextStatus) {
      nextStatus += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(statusSeconds));
      const auto& s = server.Stats();
      const auto& b = *server.Batch();
      spdlog::info(
          "status: rooms {} members {} peers {} messages in {} out {} packets out {} dropped by rule {} rounds {} "
          "datagrams in {} out {} in {} system calls",
          s.rooms, s.members, s.peers, s.messagesIn, s.messagesOut, s.packetsOut, s.droppedByRule, server.Rounds(),
          b.DatagramsIn(), b.DatagramsOut(), b.ReceiveCalls() + b.SendCalls());
    }
  }
  spdlog::info("rumble-server stopping");
  server.Stop();
  return 0;
}
