/*
 * Checks the engine's simulated clock and what runs on it, then the random generator and vector
 * helpers, which need no engine. Time moves only when a test steps the engine, so timers and
 * routines fire at exact, repeatable moments. Timers and routines both belong to a component, and
 * a routine ends when that component's object is destroyed. Frames of 0.25 s are common here
 * because their sums are exact in binary.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/core/engine.h"
#include "tests/support/test_engine.h"

namespace rumble {
namespace {

class Owner : public Component {};

// The order of the members matters: the engine needs the folder, the scope needs the engine, and
// the owner is created while the scope is active.
class TimeTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  Engine engine{test::ConfigIn(dir)};
  Engine::Scope scope{engine};
  Owner& owner = engine.CreateObject("owner").AddComponent<Owner>();
};

TEST_F(TimeTest, ClockIsFixedWithinAFrameAndAdvancesBySteps) {
  test::StepFrames(engine, 3, 0.25f);
  EXPECT_FLOAT_EQ(engine.Now(), 0.75f);
  EXPECT_FLOAT_EQ(engine.DeltaTime(), 0.25f);
  EXPECT_FLOAT_EQ(engine.FixedDeltaTime(), 0.02f);
}

TEST_F(TimeTest, OnceRepeatingAndCancelledTimers) {
  std::vector<float> once, every;
  engine.Invoke(&owner, 0.5f, [&] { once.push_back(engine.Now()); });
  // Due times are 0, 1 and 2. The first is noticed when the clock reads 0.25, yet the next call
  // comes at 1.0 and not 1.25, so a late call does not shift the ones after it.
  engine.InvokeRepeating(&owner, 0.0f, 1.0f, [&] { every.push_back(engine.Now()); });
  test::StepFrames(engine, 10, 0.25f);  // to 2.5 s
  EXPECT_EQ(once, (std::vector<float>{0.5f}));
  EXPECT_EQ(every, (std::vector<float>{0.25f, 1.0f, 2.0f}));  // delay 0 fires in the first frame
  engine.CancelInvokes(&owner);
  // Eight more frames reach 4.5 s, where calls due at 3 and 4 would have raised the count to 5.
  test::StepFrames(engine, 8, 0.25f);
  EXPECT_EQ(every.size(), 3u);
}

// A coroutine keeps its reference parameters as references, so the engine and the list must
// outlive the routine.
Routine CountDown(Engine& e, std::vector<std::pair<int, float>>& seen) {
  for (int n = 3; n > 0; --n) {
    seen.push_back({n, e.Now()});
    co_await Wait(1.0f);
  }
  seen.push_back({0, e.Now()});
}

TEST_F(TimeTest, RoutineRunsAtOnceThenResumesOnTheSimulatedClock) {
  std::vector<std::pair<int, float>> seen;
  engine.StartRoutine(&owner, CountDown(engine, seen));
  ASSERT_EQ(seen.size(), 1u);  // the first step runs inside StartRoutine
  // Five seconds is more than the three it needs, so the count below also shows that a finished
  // routine is dropped.
  test::StepFrames(engine, 20, 0.25f);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_FLOAT_EQ(seen[1].second, 1.0f);
  EXPECT_FLOAT_EQ(seen[2].second, 2.0f);
  EXPECT_FLOAT_EQ(seen[3].second, 3.0f);
  EXPECT_EQ(engine.scheduler().RoutineCount(), 0u);
}

// It never returns by itself, so only the loss of its owner can end it.
Routine EveryFrame(int& frames) {
  for (;;) {
    ++frames;
    co_await NextFrame();
  }
}

TEST_F(TimeTest, RoutineStopsWhenItsObjectGoes) {
  int frames = 0;
  engine.StartRoutine(&owner, EveryFrame(frames));
  test::StepFrames(engine, 3);
  EXPECT_EQ(frames, 4);  // once inside the start, then once per frame
  engine.Destroy(&owner.gameObject());
  test::StepFrames(engine, 3);
  EXPECT_EQ(frames, 5);  // the frame of the destroy still ran it
  EXPECT_EQ(engine.scheduler().RoutineCount(), 0u);
}

TEST(RandomTest, DrawsStayInRangeAndReplayFromTheSeed) {
  // Equal seeds give equal sequences only while both generators make the same calls in the same
  // order. That is why b repeats each draw below even where its result is not used.
  Random a(42), b(42);
  bool sawLow = false, sawHigh = false;
  for (int i = 0; i < 2000; ++i) {
    int idx = a.Index(3);
    EXPECT_EQ(idx, b.Index(3));
    ASSERT_GE(idx, 0);
    ASSERT_LT(idx, 3);
    sawLow |= idx == 0;
    sawHigh |= idx == 2;
    float f = a.Range(0.9f, 1.2f);
    b.Range(0.9f, 1.2f);
    ASSERT_GE(f, 0.9f);
    ASSERT_LE(f, 1.2f);
    Vec2 p = a.InsideUnitCircle();
    b.InsideUnitCircle();
    ASSERT_LE(p.SqrLength(), 1.0f);
  }
  // The upper bound of Index is excluded, so 2 is the highest value. In 2000 draws both ends are
  // practically certain to appear.
  EXPECT_TRUE(sawLow && sawHigh);
  // An empty range is allowed and returns its only value.
  EXPECT_FLOAT_EQ(Random(7).Range(2, 2), 2.0f);
}

TEST(VecTest, SamePositionUsesTheSquaredDistance) {
  // The gaps square to about 1e-12 and 1e-8, and the limit lies between the two.
  EXPECT_TRUE(SamePosition({1, 1, 0}, {1.000001f, 1, 0}));
  EXPECT_FALSE(SamePosition({1, 1, 0}, {1.0001f, 1, 0}));
  // The distance is 5. A step of 10 stops at the target instead of passing it, and a step of 1
  // covers a fifth of the way, so x is 3 / 5 = 0.6.
  EXPECT_EQ(MoveTowards({0, 0, 0}, {3, 4, 0}, 10), Vec3(3, 4, 0));
  EXPECT_FLOAT_EQ(MoveTowards({0, 0, 0}, {3, 4, 0}, 1).x, 0.6f);
}

}  // namespace
}  // namespace rumble
