// The playback queue's buffer alone: past its capacity the oldest samples go, in order, from the
// ring, the overflow and the new samples alike; the arrival time handed over once; the cut.
#include "signal_path/play_buffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace sndtools {
namespace {

using Clock = PlayBuffer::Clock;

Clock::time_point at(int ms) {
  return Clock::time_point{} + std::chrono::milliseconds(ms);
}

// Samples numbered from first on, in I.
std::vector<Sample> numbered(int first, int n) {
  std::vector<Sample> samples;
  for (int k = 0; k < n; ++k) samples.push_back(Sample{static_cast<int16_t>(first + k), 0});
  return samples;
}

std::vector<int> pop_all(PlayBuffer& buffer) {
  std::vector<int> values;
  Sample sample;
  while (buffer.pop(sample)) values.push_back(sample.i);
  return values;
}

TEST(PlayBuffer, PastItsCapacityItKeepsTheNewestInOrderWhereverTheOldestWait) {
  struct Case {
    const char* what;
    std::vector<int> adds;  // sizes, each flushed when flush is set
    bool flush;
  };
  const Case cases[] = {
      {"the oldest in the ring", {6, 4}, true},
      {"the oldest not yet in the ring", {8, 3, 3}, false},
      {"one file over the capacity", {11}, true},
      {"ring and overflow together", {8, 2, 5}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlayBuffer buffer(8);
    int next = 1, cuts = 0, total = 0;
    for (int n : c.adds) {
      std::vector<Sample> samples = numbered(next, n);
      size_t before = buffer.queued();
      buffer.add(samples.data(), samples.size(), at(next));
      if (before + samples.size() > 8) ++cuts;
      if (c.flush) buffer.flush();
      next += n;
      total += n;
      EXPECT_EQ(buffer.queued(), std::min<size_t>(8, static_cast<size_t>(total)));
    }
    buffer.take_arrival();  // the consumer drops what was asked of it
    buffer.flush();         // what waited moves into the room made
    std::vector<int> newest;
    for (int v = total - 7; v <= total; ++v) newest.push_back(v);
    EXPECT_EQ(pop_all(buffer), newest);
    EXPECT_EQ(buffer.drops().dropped, static_cast<size_t>(total - 8));
    EXPECT_EQ(buffer.drops().cuts, static_cast<size_t>(cuts));
  }
}

TEST(PlayBuffer, WhatDoesNotFitTheRingWaitsForTheNextFlush) {
  PlayBuffer buffer(20);  // a ring of 32: room for the capacity and more
  std::vector<Sample> samples = numbered(1, 20);
  buffer.add(samples.data(), samples.size(), at(0));
  EXPECT_TRUE(buffer.flush());
  Sample sample;
  for (int k = 0; k < 15; ++k) buffer.pop(sample);
  std::vector<Sample> more = numbered(21, 15);
  buffer.add(more.data(), more.size(), at(1));
  EXPECT_EQ(buffer.queued(), 20u);
  // 5 in the ring, 15 waiting: the ring has room for 27 of them, so all go in.
  EXPECT_TRUE(buffer.flush());
  EXPECT_EQ(buffer.size(), 20u);
  std::vector<Sample> full = numbered(36, 20);
  buffer.add(full.data(), full.size(), at(2));
  // The ring's 20 are asked to go, but until the consumer drops them only 12 more fit.
  EXPECT_EQ(buffer.queued(), 20u);
  EXPECT_FALSE(buffer.flush());
  buffer.take_arrival();
  EXPECT_TRUE(buffer.flush());
  EXPECT_EQ(pop_all(buffer).front(), 36);
}

TEST(PlayBuffer, TellsWhenTheFirstSamplesSinceItLastLookedCame) {
  PlayBuffer buffer(100);
  EXPECT_FALSE(buffer.take_arrival());
  std::vector<Sample> samples = numbered(1, 10);
  buffer.add(samples.data(), samples.size(), at(5));
  buffer.add(samples.data(), samples.size(), at(9));
  EXPECT_EQ(buffer.take_arrival(), at(5));
  EXPECT_FALSE(buffer.take_arrival());
  buffer.add(samples.data(), samples.size(), at(12));
  EXPECT_EQ(buffer.take_arrival(), at(12));
}

TEST(PlayBuffer, ACutDropsTheOldestAndCountsOnceEvenWhenFewerAreThere) {
  PlayBuffer buffer(100);
  std::vector<Sample> samples = numbered(1, 10);
  buffer.add(samples.data(), samples.size(), at(0));
  buffer.flush();
  EXPECT_EQ(buffer.cut(4), 4u);
  EXPECT_EQ(buffer.size(), 6u);
  EXPECT_EQ(buffer.cut(50), 6u);
  EXPECT_EQ(buffer.drops().dropped, 10u);
  EXPECT_EQ(buffer.drops().cuts, 2u);
  EXPECT_EQ(buffer.queued(), 0u);
}

}  // namespace
}  // namespace sndtools
