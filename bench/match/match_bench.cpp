// A headless four-client match over the in-memory room service, measured during
// play: simulated frames per second of one client, microseconds per client
// frame, and the bytes each client sends and receives per second of play
// (room-service payload, both channels; the sync channel also on its own).
//
//   bench_match [--seconds 30] [--clients 4] [--map Meadow]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "match/game_manager.h"
#include "platform/input/input.h"
#include "platform/net/transport.h"
#include "tests/support/match_harness.h"

namespace rumble {
namespace {

// Payload bytes; the sync counts are a part of the totals, not an addition to them.
struct Traffic {
  uint64_t sent = 0, received = 0, syncSent = 0, syncReceived = 0;
};

// Counts the payload bytes a client's transport carries.
class CountingTransport final : public net::ClientTransport {
 public:
  // Keeps a reference to the counters, so they must stay at the same address for as long as the
  // transport lives.
  CountingTransport(std::unique_ptr<net::ClientTransport> inner, Traffic& traffic)
      : inner_(std::move(inner)), traffic_(traffic) {}
  void Connect() override { inner_->Connect(); }
  void SetGreeting(std::vector<uint8_t> packet) override { inner_->SetGreeting(std::move(packet)); }
  bool Send(protocol::Channel channel, std::span<const uint8_t> packet) override {
    // Counted before the call and whatever it returns, so this is what the client offered to the
    // transport.
    traffic_.sent += packet.size();
    if (channel == protocol::Channel::Sync) traffic_.syncSent += packet.size();
    return inner_->Send(channel, packet);
  }
  void Service(double now, std::vector<net::TransportEvent>& out) override {
    // The list may already hold events from before this call; remembering its size keeps them from
    // being counted again.
    const size_t before = out.size();
    inner_->Service(now, out);
    for (size_t i = before; i < out.size(); ++i) {
      if (out[i].kind != net::TransportEvent::Kind::Received) continue;
      traffic_.received += out[i].bytes.size();
      if (out[i].channel == protocol::Channel::Sync) traffic_.syncReceived += out[i].bytes.size();
    }
  }
  void Disconnect() override { inner_->Disconnect(); }

 private:
  std::unique_ptr<net::ClientTransport> inner_;
  Traffic& traffic_;
};

// What is measured of one client during play.
struct Measured {
  Traffic traffic;
  // Real time spent inside the engine's Step, summed over all steps.
  double stepSeconds = 0;
  long steps = 0;
};

int Run(int argc, char** argv) {
  float seconds = 30;
  int clientCount = 4;
  std::string map = "Meadow";
  // Options are read in pairs of name and value; a last name without a value is not looked at, and
  // an unknown pair is skipped.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--seconds")) seconds = std::stof(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--clients")) {
      const std::optional<int> n = text::ParseInteger<int>(argv[i + 1]);
      if (!n) {
        std::fprintf(stderr, "--clients takes a whole number: %s\n", argv[i + 1]);
        return 2;
      }
      // Out of range numbers are moved to the nearest limit: 0 runs one client, 9 runs four.
      clientCount = std::clamp(*n, 1, 4);
    }
    else if (!std::strcmp(argv[i], "--map")) map = argv[i + 1];
  }
  // Sized once and not resized afterwards, because each transport refers to its element.
  std::vector<Measured> measured(static_cast<size_t>(clientCount));  // outlives the transports that count into it
  test::HarnessOptions o;
  o.clients = clientCount;
  o.wrapTransport = [&](int i, std::unique_ptr<net::ClientTransport> inner) -> std::unique_ptr<net::ClientTransport> {
    return std::make_unique<CountingTransport>(std::move(inner), measured[static_cast<size_t>(i)].traffic);
  };
  test::MatchHarness h(o);
  // The limit passed is 30 above the measured span, so that play does not end while it is being
  // measured: 30 seconds of play asks for 60.
  if (!h.ReachPlaying(map, GameModeType::TimeBased, static_cast<int>(seconds) + 30)) {
    std::fprintf(stderr, "the match did not start: %s", h.Errors().c_str());
    return 1;
  }
  // Connecting and starting the match already went through the counting transports; clearing the
  // counts in place leaves only play and keeps the references valid.
  for (auto& m : measured) m.traffic = {};

  // Play: every character runs back and forth and jumps now and then.
  const float dt = o.dt;
  const int frames = static_cast<int>(seconds / dt);
  const auto wall0 = std::chrono::steady_clock::now();
  for (int f = 0; f < frames; ++f) {
    for (size_t i = 0; i < h.clients.size(); ++i) {
      // A cycle of 240 frames: right for 110, still for 10, left for 110, still for 10. Each
      // client is 37 frames ahead of the one before, so they do not all turn at once: at frame 0
      // client 2 is at phase 74 and runs right.
      const int phase = (f + static_cast<int>(i) * 37) % 240;
      h.clients[i].keys->SetKey(Key::Right, phase < 110);
      h.clients[i].keys->SetKey(Key::Left, phase >= 120 && phase < 230);
      // Held for 12 frames out of every 50, shifted by 13 per client.
      h.clients[i].keys->SetKey(Key::Up, (f + static_cast<int>(i) * 13) % 50 < 12);
    }
    // Keys are set for all clients before any of them steps. The clients then step one after
    // another on this thread, so each timing covers one client's work alone.
    for (size_t i = 0; i < h.clients.size(); ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      h.clients[i].engine->Step(dt);
      measured[i].stepSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      ++measured[i].steps;
    }
  }
  // Covers the whole loop, including the key changes and clock reads that the clients' own step
  // times leave out.
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();

  std::printf("headless match: %zu clients on %s, %.0f s of play at 60 fps (%d frames each)\n", h.clients.size(),
              map.c_str(), seconds, frames);
  // Client frames are added up: 1,800 frames of 4 clients in 3.6 s of wall time are 2,000 per
  // second.
  std::printf("all clients: %.3f s of wall time, %.0f simulated frames per second of the whole process\n", wall,
              frames * h.clients.size() / wall);
  for (size_t i = 0; i < measured.size(); ++i) {
    const Measured& c = measured[i];
    // The mean over all steps: 0.9 s over 1,800 steps is 500 us, which is 2,000 frames per second
    // for that client alone.
    const double us = c.stepSeconds / static_cast<double>(c.steps) * 1e6;
    // Bytes are divided by the seconds of simulated play, not by wall time, so the rates do not
    // depend on how fast the machine runs the match.
    std::printf("client %zu: %7.1f us per frame (%6.0f simulated frames/s alone) | sent %6.0f B/s (sync %6.0f) | "
                "received %6.0f B/s (sync %6.0f)\n",
                i, us, 1e6 / us, c.traffic.sent / seconds, c.traffic.syncSent / seconds, c.traffic.received / seconds,
                c.traffic.syncReceived / seconds);
  }
  return 0;
}

}  // namespace
}  // namespace rumble

int main(int argc, char** argv) { return rumble::Run(argc, argv); }
