// The low point alone: what an arrival finds ahead of it (the ring's level at the last period's
// start less what that period took, and the rest of the period), the least of a window, and
// windows of at least a second ended only by arrivals.
#include "signal_path/low_point_estimator.h"

#include <gtest/gtest.h>

namespace sndtools {
namespace {

using Clock = LowPointEstimator::Clock;

Clock::time_point at(int ms) {
  return Clock::time_point{} + std::chrono::milliseconds(ms);
}

TEST(LowPointEstimator, AnArrivalFindsWhatTheLastPeriodLeftAndTheRestOfIt) {
  struct Case {
    const char* what;
    size_t level;  // in the ring as the last period began
    size_t taken;  // by that period
    int came;      // ms before the period's start
    size_t found;
  };
  const Case cases[] = {
      {"right at the period's start", 300, 100, 0, 200},
      {"10 ms before it: 10 ms of the stream still to play", 300, 100, 10, 210},
      {"samples that came and went within the period", 50, 80, 0, 0},
      {"an arrival time after the start counts as the start", 300, 100, -5, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LowPointEstimator low(1000);  // a sample a millisecond
    low.restart(at(0));
    low.begin(c.level);
    low.taken(c.taken);
    low.arrival(at(2000), at(2000 - c.came));
    std::optional<LowPointEstimator::Window> window = low.close(at(2000));
    ASSERT_TRUE(window);
    EXPECT_EQ(window->low, c.found);
  }
}

TEST(LowPointEstimator, AWindowLastsASecondAtLeastAndKeepsItsLeast) {
  LowPointEstimator low(1000);
  low.restart(at(0));
  int now = 0;
  for (size_t level : {500, 120, 400}) {
    now += 400;
    low.begin(level);
    low.arrival(at(now), at(now));
    if (now < 1000) {
      EXPECT_FALSE(low.close(at(now)));
    }
  }
  std::optional<LowPointEstimator::Window> window = low.close(at(now));
  ASSERT_TRUE(window);
  EXPECT_EQ(window->low, 120u);
  EXPECT_DOUBLE_EQ(window->seconds, 1.2);
  // The next window starts where that one ended, with no low point of its own yet.
  EXPECT_FALSE(low.close(at(now + 999)));
  low.begin(700);
  low.arrival(at(now + 1500), at(now + 1500));
  window = low.close(at(now + 1500));
  ASSERT_TRUE(window);
  EXPECT_EQ(window->low, 700u);
  EXPECT_DOUBLE_EQ(window->seconds, 1.5);
}

}  // namespace
}  // namespace sndtools
