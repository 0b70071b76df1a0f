// The start gate alone: a stream plays once its first samples have waited, counted from when
// they came (never later than the period that sees them), and not before the hold; it goes on
// through a later hold, and after running dry the next samples wait afresh.
#include "signal_path/start_gate.h"

#include <gtest/gtest.h>

#include <optional>

namespace sndtools {
namespace {

using Clock = StartGate::Clock;
using std::chrono::milliseconds;

Clock::time_point at(int ms) {
  return Clock::time_point{} + milliseconds(ms);
}

// The first of the periods every 20 ms from 20 ms on at which the gate opens, with the samples
// there from the period at seen on; -1 when it has not by 1 s.
int opens_at(StartGate& gate, int seen, std::optional<int> came, int wait_ms) {
  for (int now = 20; now < 1000; now += 20) {
    const bool here = now >= seen;
    std::optional<Clock::time_point> arrival;
    if (now == seen && came) arrival = at(*came);
    if (gate.open(at(now), here, arrival, milliseconds(wait_ms))) return now;
  }
  return -1;
}

TEST(StartGate, AStreamPlaysOnceItsFirstSamplesHaveWaitedAndTheHoldHasPassed) {
  struct Case {
    const char* what;
    int seen;                 // the period that first finds samples
    std::optional<int> came;  // when they came, if it is known
    int hold;                 // ms; negative: none
    int opens;
  };
  const Case cases[] = {
      {"the wait counted from when they came", 100, 75, -1, 120},
      {"no arrival time: from the period that saw them", 100, std::nullopt, -1, 140},
      {"an arrival time past the period: from the period", 100, 130, -1, 140},
      {"a hold within the wait", 100, 95, 120, 140},
      {"a hold past the wait", 100, 95, 205, 220},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartGate gate;
    if (c.hold >= 0) gate.hold_until(at(c.hold));
    EXPECT_EQ(opens_at(gate, c.seen, c.came, 40), c.opens);
    EXPECT_TRUE(gate.playing());
  }
}

TEST(StartGate, PlaysOnThroughALaterHoldAndWaitsAfreshAfterRunningDry) {
  StartGate gate;
  EXPECT_EQ(opens_at(gate, 20, 15, 40), 60);
  gate.hold_until(at(500));
  EXPECT_TRUE(gate.playing());
  gate.ran_dry();
  EXPECT_FALSE(gate.playing());
  // Samples again at 300 ms: they wait for the hold now.
  EXPECT_FALSE(gate.open(at(300), true, at(300), milliseconds(40)));
  EXPECT_FALSE(gate.open(at(480), true, std::nullopt, milliseconds(40)));
  EXPECT_TRUE(gate.open(at(500), true, std::nullopt, milliseconds(40)));
}

}  // namespace
}  // namespace sndtools
