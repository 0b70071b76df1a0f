// The playing queue's cuts alone, fed one low point a second: a stream's first seconds held and
// then cut by their least excess, a backlog cut at once, and an offset cut once it has lasted,
// with the control loop taken back, no more often than the spacing allows.
#include "signal_path/play_queue_trim.h"

#include <gtest/gtest.h>

#include <vector>

namespace sndtools {
namespace {

using Clock = QueueTrim::Clock;
using std::chrono::seconds;

// At a sample a millisecond: the target 40 ms, a backlog past 70 ms, an offset from 10 ms.
constexpr size_t kTarget = 40;
constexpr size_t kLimit = 70;
constexpr size_t kExcess = 10;

struct Cut {
  int window;  // 1-based: the window that ended at that many seconds
  size_t samples;
  bool take_back;
  bool operator==(const Cut&) const = default;
};

struct Trace {
  std::vector<Cut> cuts;
  std::vector<int> held;    // windows the control loop did not read
  std::vector<int> begins;  // windows at which an offset began
};

// Windows of a second each, the stream started at 0; the low points are those after any cut.
Trace run(const std::vector<size_t>& lows) {
  QueueTrim trim(kExcess);
  trim.restart(Clock::time_point{});
  Trace trace;
  for (size_t w = 0; w < lows.size(); ++w) {
    const int window = static_cast<int>(w + 1);
    QueueTrim::Step step =
        trim.window(Clock::time_point{} + seconds(window), lows[w], kTarget, kLimit);
    if (step.cut > 0) trace.cuts.push_back({window, step.cut, step.take_back});
    if (!step.correct) trace.held.push_back(window);
    if (step.offset_begins) trace.begins.push_back(window);
  }
  return trace;
}

std::vector<size_t> repeated(std::vector<size_t> lows, size_t value, size_t n) {
  lows.insert(lows.end(), n, value);
  return lows;
}

TEST(QueueTrim, CutsTheFirstSecondsExcessABacklogAndALastingOffsetOnce) {
  struct Case {
    const char* what;
    std::vector<size_t> lows;
    std::vector<Cut> cuts;
  };
  const Case cases[] = {
      {"on target from the start: nothing", repeated({}, 45, 60), {}},
      {"a burst at the start: the least of its first seconds",
       {90, 60, 75, 40, 41, 40},
       {{3, 20, false}}},
      {"an excess of the first seconds below the limit is cut too",
       {52, 55, 53, 41, 42},
       {{3, 12, false}}},
      {"a backlog that grows in the first seconds: cut as usual",
       {45, 90, 45, 40},
       {{2, 50, false}}},
      {"a backlog after the first seconds: cut at once",
       {40, 40, 40, 41, 120, 40},
       {{5, 80, false}}},
      {"an offset that lasts: cut by its least, the loop taken back",
       {40, 40, 40, 40, 56, 55, 57, 56, 56, 58, 41, 40},
       {{10, 15, true}}},
      {"an offset that falls back within the time is not cut",
       {40, 40, 40, 55, 55, 55, 45, 55, 55, 55, 55, 44},
       {}},
      {"a second offset waits for the spacing",
       repeated(repeated({40, 40, 40, 40, 56, 56, 56, 56, 56, 56}, 40, 1), 55, 40),
       {{10, 16, true}, {40, 15, true}}},
      {"a deficit is nobody's to cut", repeated({40, 40, 40}, 22, 30), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(run(c.lows).cuts, c.cuts);
  }
}

TEST(QueueTrim, TheFirstSecondsAndEveryCutAreHiddenFromTheLoopAndAnOffsetMarksWhereItBegan) {
  Trace trace = run({90, 60, 75, 40, 40, 56, 56, 56, 56, 56, 56, 40});
  EXPECT_EQ(trace.held, (std::vector<int>{1, 2, 3, 11}));
  EXPECT_EQ(trace.begins, (std::vector<int>{6}));
  // A new stream starts afresh: its first seconds are held again.
  QueueTrim trim(kExcess);
  trim.restart(Clock::time_point{});
  trim.window(Clock::time_point{} + seconds(4), 40, kTarget, kLimit);
  trim.restart(Clock::time_point{} + seconds(10));
  EXPECT_FALSE(trim.window(Clock::time_point{} + seconds(11), 40, kTarget, kLimit).correct);
}

}  // namespace
}  // namespace sndtools
