// Figures of play through a dropping link, over the in-memory room service with 75 ms each
// way (the room logic and the client are the real ones; the link's drop is seen by both ends
// at once, where ENet would first wait out its time-out, which a cut longer than it hides):
//   - over 20 seeded cuts of 2-20 s, the time from the link's return to the first state of
//     the resumed client that reaches another member (median and worst);
//   - the host hand-over: from the host's drop to the next master's MasterClientSwitched;
//   - the bytes a resume costs in a real four-player match (cut 5 s in the middle of it).
#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "platform/net/room_client.h"
#include "memory_hub/memory_hub.h"
#include "tests/support/match_harness.h"

namespace {

using namespace rumble;
using namespace rumble::net;

constexpr double kDt = 1.0 / 60.0;
constexpr double kOneWay = 0.075;

LinkConditions Link() {
  LinkConditions l;
  l.reliableDelayMin = l.reliableDelayMax = kOneWay;
  l.syncDelayMin = l.syncDelayMax = kOneWay;
  return l;
}

struct Pair {
  MemoryHub hub;
  std::unique_ptr<RoomClient> a, b;
  double now = 0;
  std::vector<NetEvent> aEvents, bEvents;
  explicit Pair(uint64_t seed) : hub(server::ServerOptions{}, seed) {
    a = std::make_unique<RoomClient>(hub.CreateClient(Link()));
    b = std::make_unique<RoomClient>(hub.CreateClient(Link()));
    a->Connect("1.0");
    b->Connect("1.0");
  }
  void Step() {
    now += kDt;
    a->Service(now);
    b->Service(now);
    while (auto e = a->NextEvent()) aEvents.push_back(std::move(*e));
    while (auto e = b->NextEvent()) bEvents.push_back(std::move(*e));
  }
  void Run(double seconds) {
    for (double end = now + seconds; now < end;) Step();
  }
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main() {
  // ---- 20 seeded cuts ---------------------------------------------------------------
  std::vector<double> back;
  for (uint64_t seed = 1; seed <= 20; ++seed) {
    std::mt19937_64 rng(seed);
    const double cut = std::uniform_real_distribution<double>(2.0, 20.0)(rng);
    Pair p(seed);
    p.Run(0.5);
    p.a->CreateRoom("R", {});
    p.Run(0.5);
    p.b->JoinRoom("R");
    p.Run(0.5);
    const int32_t view = *p.a->AllocateViewId();
    p.a->Instantiate(view, "Player", {}, {}, 0);
    p.a->TransferOwnership(view, p.b->Room().localActor);
    p.Run(0.5);
    auto sendState = [&] {
      if (p.b->InRoom() && !p.b->Resuming()) p.b->SendSync(view, std::vector<uint8_t>{1, 2, 3, 4});
    };
    p.hub.Cut(1, cut);
    const double returns = p.now + cut;
    double firstState = -1;
    while (p.now < returns + 10 && firstState < 0) {
      sendState();
      const size_t seen = p.aEvents.size();
      p.Step();
      for (size_t i = seen; i < p.aEvents.size(); ++i)
        if (std::holds_alternative<event::SyncReceived>(p.aEvents[i]) && p.now >= returns) firstState = p.now;
    }
    back.push_back(firstState - returns);
    std::printf("cut %5.2f s: state again %.3f s after the link returned\n", cut, firstState - returns);
  }
  std::printf("return to first relayed state over 20 cuts: median %.3f s, worst %.3f s\n", Median(back),
              *std::max_element(back.begin(), back.end()));

  // ---- host hand-over ---------------------------------------------------------------
  {
    Pair p(99);
    p.Run(0.5);
    p.a->CreateRoom("R", {});
    p.Run(0.5);
    p.b->JoinRoom("R");
    p.Run(0.5);
    p.bEvents.clear();
    p.hub.Cut(0, 60);
    const double dropped = p.now;
    double switched = -1;
    while (switched < 0 && p.now < dropped + 5) {
      p.Step();
      for (const auto& e : p.bEvents)
        if (std::holds_alternative<event::MasterClientSwitched>(e) && switched < 0) switched = p.now;
    }
    std::printf("host hand-over: the next master knows %.3f s after the server saw the host drop "
                "(over ENet add the server's time-out, --timeout-ms)\n", switched - dropped);
  }

  // ---- what a resume costs in a real match ---------------------------------------------
  {
    test::HarnessOptions o;
    o.clients = 4;
    o.link = Link();
    test::MatchHarness h(o);
    if (!h.ReachPlaying("Meadow", GameModeType::ScoreBased, 50)) {
      std::printf("the match did not start: %s\n", h.Errors().c_str());
      return 1;
    }
    h.Run(60 * 10);
    h.hub()->Cut(2, 5.0);
    h.RunUntil([&] { return h.hub()->Server().Stats().resumed > 0; }, 60 * 10);
    const auto& s = h.hub()->Server().Stats();
    std::printf("a resume in a four-player match after 10 s of play and a 5 s cut: %llu bytes sent "
                "(the room as found, the history since the drop, each object's latest state), %llu resume%s\n",
                static_cast<unsigned long long>(s.resumeBytes), static_cast<unsigned long long>(s.resumed),
                s.resumed == 1 ? "" : "s");
  }
  return 0;
}
