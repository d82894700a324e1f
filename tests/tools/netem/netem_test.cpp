// The fault proxy's settings and draws.
#include <gtest/gtest.h>

#include "tools/netem/netem.h"

namespace rumble::netem {
namespace {

// Exercises the proxy's settings from text to effect: strings are parsed into directions and cuts,
// a cut is tested against client, time and direction, and seeded draws turn a direction into the
// delays of each packet. Settings are given in milliseconds, while the drawn delays come out in
// seconds. Parsers return something that tests false on bad input and put the reason in the string
// passed to them.
TEST(NetemSettings, DirectionsAndCutsParseOrSayWhy) {
  std::string why;
  const auto d = ParseDirection("delay=150,jitter=50,loss=0.05,dup=0.01,,reorder=0.2,reorderms=40", &why);
  ASSERT_TRUE(d) << why;
  EXPECT_DOUBLE_EQ(d->delayMs, 150);
  EXPECT_DOUBLE_EQ(d->jitterMs, 50);
  EXPECT_DOUBLE_EQ(d->loss, 0.05);
  EXPECT_DOUBLE_EQ(d->duplicate, 0.01);
  EXPECT_DOUBLE_EQ(d->reorder, 0.2);
  EXPECT_DOUBLE_EQ(d->reorderMs, 40);
  EXPECT_DOUBLE_EQ(ParseDirection("delay=10,delay=20", &why)->delayMs, 20);  // a later setting wins
  for (const char* bad : {"delay", "delay=-1", "loss=1.5", "speed=2", "delay=1x"}) {
    EXPECT_FALSE(ParseDirection(bad, &why)) << bad;
    EXPECT_FALSE(why.empty()) << bad;
  }

  const auto cut = ParseCut("1@20+10/up", &why);
  ASSERT_TRUE(cut) << why;
  EXPECT_EQ(cut->client, 1);
  EXPECT_DOUBLE_EQ(cut->start, 20);
  EXPECT_DOUBLE_EQ(cut->seconds, 10);
  EXPECT_TRUE(cut->up);
  EXPECT_FALSE(cut->down);
  for (const char* bad : {"1@20", "1+10@20", "x@1+2", "1.5@1+2", "1@1+2/sideways"}) EXPECT_FALSE(ParseCut(bad, &why)) << bad;
}

// The span includes its start and excludes its end: a cut at 5 for 10 seconds holds at 5 and
// 14.99, but not at 4.99 or 15. Another client, or the direction that was not named, gets through
// at 8.
TEST(NetemSettings, ACutHoldsFromItsStartForItsLengthInItsDirection) {
  const std::vector<Cut> cuts = {{1, 5, 10, true, false}};
  struct Case {
    int client;
    double at;
    bool up;
    bool cut;
  };
  for (const Case& c : {Case{1, 4.99, true, false}, Case{1, 5, true, true}, Case{1, 14.99, true, true},
                        Case{1, 15, true, false}, Case{1, 8, false, false}, Case{0, 8, true, false}})
    EXPECT_EQ(IsCut(cuts, c.client, c.at, c.up), c.cut) << c.client << " at " << c.at << (c.up ? " up" : " down");
}

TEST(NetemFates, OneSeedOneRunAndTheChancesHold) {
  Direction d;
  d.delayMs = 100;
  d.jitterMs = 20;
  d.loss = 0.1;
  d.duplicate = 0.05;
  Fates a(7), b(7);
  size_t lost = 0, copied = 0;
  for (int i = 0; i < 4000; ++i) {
    const std::vector<double> x = a.Draw(d);
    // Both generators must be asked in step, since each draw moves its generator on.
    ASSERT_EQ(x, b.Draw(d));
    // An empty result is a lost packet; two delays mean it is delivered twice.
    lost += x.empty();
    copied += x.size() == 2;
    for (double s : x) {
      // 100 ms with 20 ms of jitter either way gives 0.080 to 0.120 seconds, for the copies as
      // well.
      EXPECT_GE(s, 0.080);
      EXPECT_LE(s, 0.120);
    }
  }
  EXPECT_NEAR(static_cast<double>(lost) / 4000, 0.1, 0.03);
  // Only packets that survive can be doubled: 0.9 x 0.05 = 0.045.
  EXPECT_NEAR(static_cast<double>(copied) / 4000, 0.045, 0.02);

  Direction late;
  late.reorder = 1;
  late.reorderMs = 30;
  // A reorder chance of 1 makes the extra 30 ms certain, and no other delay is set here.
  EXPECT_EQ(Fates(1).Draw(late), (std::vector<double>{0.030}));
}

}  // namespace
}  // namespace rumble::netem
