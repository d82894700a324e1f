// The pause between a shard's rounds follows its own arrival rate.

#include "server/round_pacer.h"

#include <gtest/gtest.h>

namespace rumble::server {
namespace {

// Rounds every `interval` seconds, each reading `perRound` datagrams, for `seconds`.
double PauseAfter(RoundPacer& pacer, double& now, double interval, uint64_t perRound, double seconds) {
  for (double end = now + seconds; now < end; now += interval) pacer.RoundEnded(now, perRound);
  return pacer.PauseSeconds();
}

TEST(RoundPacerTest, AQuietShardDoesNotPauseABusyOnePausesUpToTheCap) {
  RoundPacing pacing;
  pacing.quietPerSecond = 5000;
  pacing.busyPerSecond = 40000;
  pacing.maxPauseMicros = 2000;
  struct Case {
    double interval;
    uint64_t perRound;
    double pause;
  };
  // 1,000 and 5,000 a second: quiet; 22,500 halfway up; 40,000 and 400,000: the whole cap.
  for (const Case& c : {Case{1e-3, 1, 0}, Case{1e-3, 5, 0}, Case{2e-3, 45, 1e-3}, Case{1e-3, 40, 2e-3},
                        Case{1e-4, 40, 2e-3}}) {
    RoundPacer pacer(pacing);
    double now = 100;
    EXPECT_NEAR(PauseAfter(pacer, now, c.interval, c.perRound, 1.0), c.pause, 2e-5)
        << c.perRound << " datagrams every " << c.interval << " s";
  }
}

TEST(RoundPacerTest, ThePauseFallsSoonAfterTheTrafficStopsAndOneBurstDoesNotSetIt) {
  RoundPacer pacer;
  double now = 100;
  ASSERT_GT(PauseAfter(pacer, now, 1e-3, 100, 1.0), 0);
  // An idle shard's round ends when its wait on the socket times out: a few of those and
  // the pause is gone, so the next datagram after a busy stretch is not held back.
  EXPECT_EQ(PauseAfter(pacer, now, 0.02, 0, 0.2), 0);
  // A burst of 200 datagrams in one round of an otherwise quiet shard.
  PauseAfter(pacer, now, 1e-3, 1, 0.5);
  pacer.RoundEnded(now += 1e-3, 200);
  EXPECT_EQ(PauseAfter(pacer, now, 1e-3, 1, 0.2), 0);
}

TEST(RoundPacerTest, RoundsInOneTickOfTheClockCountWithTheNextAndAFixedPauseIgnoresTheLoad) {
  RoundPacer pacer;
  double now = 100;
  PauseAfter(pacer, now, 1e-3, 40, 1.0);
  const double before = pacer.ArrivalsPerSecond();
  pacer.RoundEnded(now, 40);  // the same instant as the last round
  pacer.RoundEnded(now += 1e-3, 0);
  EXPECT_NEAR(pacer.ArrivalsPerSecond(), before, before * 0.05);

  RoundPacing fixed;
  fixed.fixedPauseMicros = 700;
  RoundPacer steady(fixed);
  now = 100;
  EXPECT_DOUBLE_EQ(PauseAfter(steady, now, 1e-3, 0, 0.1), 700e-6);
  EXPECT_DOUBLE_EQ(PauseAfter(steady, now, 1e-4, 100, 0.1), 700e-6);
}

}  // namespace
}  // namespace rumble::server
