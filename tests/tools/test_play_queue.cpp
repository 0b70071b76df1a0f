// The playback queue run offline against a simulated device and a simulated tarvo whose clock
// runs fast or slow: its low point kept through an hour of skew, the cut of a backlog and of a
// gross mismatch and the skew measured beyond the correction's reach, the capacity, the start,
// and the rate correction's resampler.
#include "signal_path/play_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

#include "signal_path/skew_resampler.h"

namespace sndtools {
namespace {

using Clock = PlayQueue::Clock;
using std::chrono::duration;
using std::chrono::duration_cast;

constexpr int kRate = 11025;
constexpr int kPeriodFrames = 220;  // what ALSA grants for 20 ms at 11025 Hz
constexpr double kPeriod = double{kPeriodFrames} / kRate;

Clock::duration device_period() {
  return duration_cast<Clock::duration>(duration<double>(kPeriod));
}

Clock::time_point at(double seconds) {
  return Clock::time_point{} + duration_cast<Clock::duration>(duration<double>(seconds));
}

// tarvo's files as the playback tool takes them, on the source's clock: each holds a capture
// chunk's worth of the stream and comes at the end of the capture period that completes it,
// a few milliseconds late.
struct Feed {
  int dec;              // of the playback tool
  double file_seconds;  // stream time in one file
  double skew;          // how much faster the source's clock runs than the device's
  double seconds;       // how long to run, on the device's clock
};

// The device thread's loop (device_playback.cpp): the upconverter takes a sample of the queue
// for every dec values of a period. Gives the samples' real parts.
class Device {
 public:
  // frames: what it takes from the queue at a time, a period or a piece of one.
  explicit Device(int dec, int frames = kPeriodFrames) : dec_(dec), frames_(frames), used_(dec) {}

  std::vector<float> period(PlayQueue& queue, Clock::time_point now) {
    queue.begin_period(now);
    return take(queue);
  }

  // The period's samples, once it has begun.
  std::vector<float> take(PlayQueue& queue) {
    std::vector<float> taken;
    for (int v = 0; v < frames_; ++v) {
      if (used_ == dec_) {
        taken.push_back(queue.next().real());
        used_ = 0;
      }
      ++used_;
    }
    return taken;
  }

 private:
  int dec_;
  int frames_;
  int used_;
};

struct Outcome {
  std::vector<double> when;  // device time each file came
  std::vector<double> wait;  // how long its first sample waited before it played
  PlayQueue::Counts counts;
  double largest = 0;          // most seconds ever queued
  double skew = 0;             // the queue's estimate at the end
  double beyond = 0;           // the first skew beyond the correction's reach it measured
  double beyond_at = -1;       // device time it measured it, s; negative: never
  std::vector<double> cut_at;  // device time of each cut, s
};

// A device whose periods come exactly on time; the first file comes at 1 s. A sample plays when its
// period is taken, at its place in the period: the device's own buffer adds the same to every wait.
Outcome simulate(const Feed& feed, unsigned seed = 1) {
  const double stream_rate = double{kRate} / feed.dec;
  PlayQueue queue(stream_rate, device_period());
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> late(0.0, 0.003);
  const double capture_period = kPeriod / (1 + feed.skew);  // the capture device's, our clock
  const double per_file = feed.file_seconds * stream_rate;
  auto arrival = [&](size_t j) {
    double periods = std::ceil((j + 1) * feed.file_seconds / kPeriod - 1e-9);
    return 1.0 + periods * capture_period + late(random);
  };
  Outcome run;
  std::vector<Sample> file;
  std::vector<size_t> first;  // stream index of each file's first sample
  size_t files = 0, pushed = 0, waited = 0;
  double next_arrival = arrival(0);
  Device device(feed.dec);
  for (long k = 0;; ++k) {
    const double now = k * kPeriod;
    if (now > feed.seconds) break;
    while (next_arrival <= now) {
      size_t to = static_cast<size_t>((files + 1) * per_file);
      file.assign(to - pushed, Sample{1000, -1000});
      first.push_back(pushed);
      run.when.push_back(next_arrival);
      queue.add(file.data(), file.size(), at(next_arrival));
      queue.flush();
      pushed = to;
      run.largest = std::max(run.largest, static_cast<double>(queue.queued()) / stream_rate);
      next_arrival = arrival(++files);
    }
    const size_t cuts = queue.counts().cuts;
    queue.begin_period(at(now));
    if (queue.counts().cuts != cuts) run.cut_at.push_back(now);
    if (run.beyond_at < 0 && queue.skew_beyond_reach() != 0) {
      run.beyond = queue.skew_beyond_reach();
      run.beyond_at = now;
    }
    const size_t from = pushed - queue.queued();  // what came before has played or gone
    device.take(queue);
    const size_t to = pushed - queue.queued();  // what this period plays
    for (; waited < first.size() && first[waited] < to; ++waited) {
      if (first[waited] < from) continue;  // dropped
      double place = static_cast<double>(first[waited] - from) / static_cast<double>(to - from);
      run.wait.push_back(now + place * kPeriod - run.when[waited]);
    }
  }
  run.counts = queue.counts();
  run.skew = queue.skew();
  return run;
}

struct Drift {
  double low = 0;      // most the per-minute shortest wait strays from the first minute's, s
  double mean = 0;     // the same for the per-minute mean wait
  double settled = 0;  // the spread of the per-minute mean wait from the fifth minute on
};

// How the first samples' wait moves, minute by minute, against the first minute.
Drift drift(const Outcome& run) {
  std::vector<double> lows, means;
  size_t i = 0;
  for (double minute = 1;; minute += 60) {
    double low = 1e9, sum = 0;
    size_t n = 0;
    for (; i < run.wait.size() && run.when[i] < minute + 60; ++i, ++n) {
      low = std::min(low, run.wait[i]);
      sum += run.wait[i];
    }
    if (n == 0) break;
    lows.push_back(low);
    means.push_back(sum / n);
  }
  Drift d;
  for (size_t m = 1; m < lows.size(); ++m) {
    d.low = std::max(d.low, std::abs(lows[m] - lows[0]));
    d.mean = std::max(d.mean, std::abs(means[m] - means[0]));
  }
  if (means.size() > 5) {
    auto [least, most] = std::minmax_element(means.begin() + 4, means.end());
    d.settled = *most - *least;
  }
  return d;
}

TEST(PlayQueueSkew, AnHourAtTwoHundredPpmKeepsTheWaitWithinTwentyMillisecondsWithoutAGap) {
  struct Case {
    const char* what;
    Feed feed;
  };
  const Case cases[] = {
      {"receive, fast source", {4, 512 * 12.0 / kRate, 200e-6, 3600}},
      {"receive, slow source", {4, 512 * 12.0 / kRate, -200e-6, 3600}},
      {"transmit, fast source", {12, 512 * 4.0 / kRate, 200e-6, 3600}},
      {"transmit, slow source", {12, 512 * 4.0 / kRate, -200e-6, 3600}},
      {"small files every period, fast source", {4, kPeriod, 200e-6, 3600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome run = simulate(c.feed);
    Drift d = drift(run);
    std::printf(
        "%-38s against the first minute the shortest wait strays %4.1f ms, the mean %4.1f ms; "
        "from the fifth the mean spans %3.1f ms; skew %+.0f ppm\n",
        c.what, 1e3 * d.low, 1e3 * d.mean, 1e3 * d.settled, 1e6 * run.skew);
    EXPECT_LT(d.low, 0.020);
    EXPECT_LT(d.mean, 0.020);
    EXPECT_EQ(run.counts.dry_runs, 0u);
    // The skew is followed, never cut: what is cut is the start's excess over the target (the
    // first files' wait rounded up to a device period), once, in the first seconds.
    EXPECT_LE(run.counts.cuts, 1u);
    EXPECT_LT(static_cast<double>(run.counts.dropped), kPeriod * kRate / c.feed.dec);
    for (double t : run.cut_at) EXPECT_LT(t, 20);
    EXPECT_NEAR(run.skew, c.feed.skew, 30e-6);
  }
}

TEST(PlayQueueSkew, AGrossMismatchIsCutOrRunsDryButStaysBounded) {
  const double file = 512 * 12.0 / kRate;
  const double minutes = 10;
  {
    SCOPED_TRACE("1 % fast: the oldest are cut");
    Outcome run = simulate({4, file, 0.01, minutes * 60});
    PlayQueue queue(kRate / 4.0, device_period());
    const double limit = queue.limit() / (kRate / 4.0);
    // Beyond what the correction takes away, the excess is dropped: about 0.95 % of the time.
    const double excess = (0.01 - FillController::kMaxSpeed) * minutes * 60;
    EXPECT_NEAR(run.counts.dropped / (kRate / 4.0), excess, 0.1 * excess);
    EXPECT_GT(run.counts.cuts, 40u);
    EXPECT_EQ(run.counts.dry_runs, 0u);
    EXPECT_LT(*std::max_element(run.wait.begin(), run.wait.end()), limit + 0.02);
    EXPECT_LT(run.largest, limit + file + 0.05);
  }
  {
    SCOPED_TRACE("1 % slow: gaps, each starting afresh");
    Outcome run = simulate({4, file, -0.01, minutes * 60});
    EXPECT_GT(run.counts.dry_runs, 40u);
    EXPECT_EQ(run.counts.dropped, 0u);
    // The target has grown to its most: each file's first sample waits that and a file's
    // spacing at most.
    EXPECT_LT(*std::max_element(run.wait.begin(), run.wait.end()),
              PlayQueue::kMaxTargetPeriods * kPeriod + 0.04);
  }
}

TEST(PlayQueueSkew, ASkewBeyondTheCorrectionIsMeasuredOnceItLastsAndNoneWithin) {
  struct Case {
    const char* what;
    Feed feed;
    bool beyond;  // whether it is measured as beyond the correction's reach
  };
  const double file = 512 * 12.0 / kRate;
  const Case cases[] = {
      {"900 ppm fast: cut now and then", {4, file, 900e-6, 600}, true},
      {"900 ppm slow: runs dry now and then", {4, file, -900e-6, 600}, true},
      {"900 ppm fast, transmit", {12, 512 * 4.0 / kRate, 900e-6, 600}, true},
      {"2000 ppm slow", {4, file, -2000e-6, 600}, true},
      {"300 ppm fast", {4, file, 300e-6, 600}, false},
      {"300 ppm slow", {4, file, -300e-6, 600}, false},
      {"450 ppm slow", {4, file, -450e-6, 600}, false},
      {"450 ppm fast", {4, file, 450e-6, 600}, false},
      {"450 ppm fast, transmit", {12, 512 * 4.0 / kRate, 450e-6, 600}, false},
      {"700 ppm slow, transmit", {12, 512 * 4.0 / kRate, -700e-6, 600}, true},
      {"no skew", {4, file, 0, 600}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome run = simulate(c.feed);
    std::printf("%-36s measured %+.0f ppm at %.0f s\n", c.what, 1e6 * run.beyond, run.beyond_at);
    if (!c.beyond) {
      EXPECT_LT(run.beyond_at, 0);
      continue;
    }
    // Not the start: the loop climbs to its most first, and then the drift must last.
    EXPECT_GT(run.beyond_at, 1 + SkewBeyondReach::kSpan);
    EXPECT_NEAR(run.beyond, c.feed.skew, 0.15 * std::abs(c.feed.skew));
  }
}

TEST(PlayQueue, ABacklogIsCutToTheTargetOldestFirst) {
  const double rate = kRate / 12.0;
  PlayQueue queue(rate, device_period());
  // Six seconds at once, then files at the real rate.
  std::vector<Sample> backlog(static_cast<size_t>(6 * rate), Sample{100, 0});
  queue.add(backlog.data(), backlog.size(), at(0));
  queue.flush();
  std::vector<Sample> file(static_cast<size_t>(0.2 * rate), Sample{300, 0});
  Device device(12);
  std::vector<float> played;
  std::vector<size_t> found;  // queued when each file came
  std::vector<size_t> left;   // queued after the period each file came in
  size_t cut = 0;             // the file in whose period the cut came
  double cut_at = 0;
  double next_file = 0.2;
  for (long k = 0; k * kPeriod < 6; ++k) {
    const double now = k * kPeriod;
    bool came = now >= next_file;
    if (came) {
      found.push_back(queue.queued());
      queue.add(file.data(), file.size(), at(now));
      queue.flush();
      next_file += 0.2;
    }
    std::vector<float> values = device.period(queue, at(now));
    played.insert(played.end(), values.begin(), values.end());
    if (came) left.push_back(queue.queued());
    if (cut == 0 && queue.counts().cuts > 0) {
      cut = found.size() - 1;
      cut_at = now;
    }
  }
  PlayQueue::Counts counts = queue.counts();
  EXPECT_EQ(counts.cuts, 1u);
  EXPECT_EQ(counts.dry_runs, 0u);
  // The stream's first seconds settle first: the first file at least kSettle after the start
  // found the backlog and the files before it; all but the target of that went, and the queue
  // plays on from the target.
  const double settle = duration<double>(PlayQueue::kSettle).count();
  EXPECT_GE(cut_at, settle);
  EXPECT_LT(cut_at, settle + duration<double>(PlayQueue::kWindow).count());
  const double period = kPeriodFrames / 12.0;
  EXPECT_NEAR(static_cast<double>(counts.dropped), static_cast<double>(found[cut] - queue.target()),
              period);
  EXPECT_NEAR(static_cast<double>(left[cut]), static_cast<double>(queue.target() + file.size()),
              period);
  for (size_t j = cut + 1; j < found.size(); ++j) {
    EXPECT_NEAR(static_cast<double>(found[j]), static_cast<double>(queue.target()), 2 * period);
  }
  // What went was the oldest: the backlog stops playing at the cut, not seconds later.
  auto last_old =
      std::find_if(played.rbegin(), played.rend(), [](float v) { return std::abs(v - 100) < 1; });
  EXPECT_LT(static_cast<double>(played.rend() - last_old), (cut_at + 0.05) * rate);
}

// A stream as the capture tool and tarvo start it: a burst of files at once, then a file every
// 0.1 s, which from a moment on comes later (or earlier) by a step, as the capture tool settles
// on its batch or its pace steps a capture period; no skew. The backlog is measured against
// the settled pace and an offset that lasts is cut once: the queue does not run dry, holds its
// target and reads no skew. A step later after the first seconds cannot be cut: the target's
// margin takes it. The same holds for a device that takes half a period at a time (a sound
// server's requests), where a file finds at least the low point less half a period.
TEST(PlayQueue, AStreamWhoseFilesSettleOrStepIsCutToTheSettledPaceWithoutReadingASkew) {
  struct Case {
    const char* what;
    double burst;    // seconds of the stream in the first files, at once
    double step_at;  // when the files begin to come later, s after the first
    double step;     // how much later, s (negative: earlier)
    size_t cuts;     // at most
    bool on_target;  // the queue holds its target and reads no skew
  };
  const Case cases[] = {
      {"a burst, steady", 0.15, 0, 0, 1, true},
      {"a backlog of half a second, steady", 0.5, 0, 0, 1, true},
      {"a burst, the files a period later from 0.5 s", 0.15, 0.5, 0.02, 1, true},
      {"a burst, the files 45 ms later from 1.9 s", 0.20, 1.9, 0.045, 1, true},
      {"a burst, the files 45 ms later from 2.5 s", 0.20, 2.5, 0.045, 1, true},
      {"the first files late, 60 ms from the second on", 0.20, 0.1, 0.06, 1, true},
      {"a burst, the files 20 ms earlier from 0.5 s", 0.20, 0.5, -0.02, 2, true},
      {"a burst, the files 20 ms earlier from 1.5 s", 0.20, 1.5, -0.02, 2, true},
      {"steady, then the files 15 ms earlier from 10 s", 0.15, 10, -0.015, 2, true},
      {"steady, then the files a period earlier from 10 s", 0.15, 10, -0.02, 2, true},
      {"steady, then the files 15 ms later from 10 s", 0.15, 10, 0.015, 1, false},
  };
  const double rate = kRate / 12.0;
  const double spacing = 0.1;
  for (const int pieces : {1, 2}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << ", " << pieces << " pieces a period");
      const double piece = kPeriod / pieces;
      PlayQueue queue(rate, device_period());
      Device device(12, kPeriodFrames / pieces);
      std::vector<Sample> file;
      size_t pushed = 0, files = 0;
      double lowest = 1e9;  // the least the queue held as a file came, from 25 s on
      double highest = 0;   // and the most
      auto arrival = [&](size_t j) {
        double t = 1.0 + static_cast<double>(j) * spacing;
        return t - 1.0 >= c.step_at - 1e-9 ? t + c.step : t;
      };
      for (long k = 0; k * piece < 45; ++k) {
        const double now = k * piece;
        while (arrival(files) <= now) {
          const double stream = c.burst + static_cast<double>(files) * spacing;
          const size_t to = static_cast<size_t>(stream * rate);
          if (now > 25) {
            lowest = std::min(lowest, static_cast<double>(queue.queued()) / rate);
            highest = std::max(highest, static_cast<double>(queue.queued()) / rate);
          }
          file.assign(to - pushed, Sample{1000, 0});
          queue.add(file.data(), file.size(), at(arrival(files)));
          queue.flush();
          pushed = to;
          ++files;
        }
        device.period(queue, at(now));
      }
      const double target = static_cast<double>(queue.target()) / rate;
      std::printf(
          "%-50s lowest %5.1f ms, highest %5.1f ms (target %.0f), %zu cuts, skew %+.0f ppm\n",
          c.what, 1e3 * lowest, 1e3 * highest, 1e3 * target, queue.counts().cuts,
          1e6 * queue.skew());
      EXPECT_EQ(queue.counts().dry_runs, 0u);
      EXPECT_LE(queue.counts().cuts, c.cuts);
      if (!c.on_target) continue;
      // What a file finds is the low point less the rest of the piece it came in.
      EXPECT_GT(lowest, target - piece - 0.005);
      EXPECT_LT(highest, target + kPeriod + 0.005);
      EXPECT_NEAR(queue.skew(), 0, 20e-6);
    }
  }
}

TEST(PlayQueue, PastItsCapacityTheOldestGoAtOnce) {
  const double rate = kRate / 4.0;
  PlayQueue queue(rate, device_period());
  const size_t capacity = queue.capacity();
  EXPECT_NEAR(capacity / rate, 30, 0.01);
  std::vector<Sample> samples(capacity + 1000);
  for (size_t k = 0; k < samples.size(); ++k) samples[k] = Sample{static_cast<int16_t>(k / 100), 0};
  // One file beyond it keeps its newest samples.
  queue.add(samples.data(), samples.size(), at(0));
  EXPECT_EQ(queue.queued(), capacity);
  EXPECT_EQ(queue.counts().dropped, 1000u);
  queue.flush();
  // More while the ring is full: the ring's oldest go, dropped by the device thread.
  queue.add(samples.data(), 500, at(0.01));
  EXPECT_EQ(queue.queued(), capacity);
  queue.flush();
  Device device(4);
  std::vector<float> played;
  for (int k = 1; k <= 4; ++k) {
    std::vector<float> values = device.period(queue, at(k * kPeriod));
    played.insert(played.end(), values.begin(), values.end());
  }
  EXPECT_EQ(queue.counts().dropped, 1500u);
  EXPECT_EQ(queue.counts().cuts, 2u);
  // It plays on from the 1500th sample of the first file.
  auto first = std::find_if(played.begin(), played.end(), [](float v) { return v != 0; });
  ASSERT_GT(played.end() - first, 30);
  EXPECT_NEAR(first[30], 15, 0.5);
}

TEST(PlayQueue, AStreamStartsOnceItsFirstSamplesHaveWaitedForTheTargetAndTheLead) {
  const double rate = kRate / 4.0;
  struct Case {
    const char* what;
    double start_after;  // s after the samples came; negative: no hold
    double starts;       // the first period start at or after this plays
  };
  const double target = PlayQueue::kTargetPeriods * kPeriod;
  const Case cases[] = {
      {"no lead", -1, target},
      {"a lead shorter than the target", 0.02, target},
      {"a lead past the target", 0.15, 0.15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlayQueue queue(rate, device_period());
    const double came = 10.005;  // between two periods
    if (c.start_after >= 0) queue.start_after(at(came + c.start_after));
    std::vector<Sample> file(2000, Sample{1000, 1000});
    queue.add(file.data(), file.size(), at(came));
    queue.flush();
    EXPECT_TRUE(queue.has_samples());
    Device device(4);
    double first_sound = -1;
    for (long k = static_cast<long>(10 / kPeriod) + 1; first_sound < 0 && k * kPeriod < 11; ++k) {
      std::vector<float> values = device.period(queue, at(k * kPeriod));
      if (std::any_of(values.begin(), values.end(), [](float v) { return v != 0; })) {
        first_sound = k * kPeriod;
      }
    }
    EXPECT_GE(first_sound, came + c.starts);
    EXPECT_LT(first_sound, came + c.starts + kPeriod);
  }
}

// Each dry run makes the next start wait a period longer (files came later than the target
// allowed for); a calm minute brings the target back down a period.
TEST(PlayQueue, AQueueThatRanDryTellsSoAndStartsAfreshWithALongerWait) {
  PlayQueue queue(kRate / 4.0, device_period());
  std::vector<Sample> file(100, Sample{1000, 0});  // less than two periods' worth
  std::vector<long> starts;                        // periods that began a file's sound
  size_t dry_periods = 0;
  bool sounding = false;
  Device device(4);
  for (long k = 0; k < 150; ++k) {
    if (k == 10 || k == 100) {
      queue.add(file.data(), file.size(), at(k * kPeriod - 0.001));
      queue.flush();
    }
    std::vector<float> values = device.period(queue, at(k * kPeriod));
    bool loud = std::any_of(values.begin(), values.end(), [](float v) { return v > 500; });
    if (loud && !sounding) starts.push_back(k);
    sounding = loud;
    if (queue.ran_dry()) ++dry_periods;
  }
  EXPECT_EQ(starts, (std::vector<long>{12, 103}));
  EXPECT_EQ(queue.counts().dry_runs, 2u);
  EXPECT_EQ(dry_periods, 2u);
  const size_t period_samples = kPeriodFrames / 4;
  EXPECT_NEAR(static_cast<double>(queue.target()), 4.0 * period_samples, 2);

  // Then a period's worth every period for over two minutes: two calm minutes, two steps.
  std::vector<Sample> steady(period_samples + 1, Sample{1000, 0});
  size_t dry_before = queue.counts().dry_runs;
  for (long k = 150; k < 150 + 7000; ++k) {
    if (k % 2 == 0) {
      queue.add(steady.data(), steady.size(), at(k * kPeriod - 0.001));
      queue.add(steady.data(), steady.size() - 2, at(k * kPeriod - 0.001));
      queue.flush();
    }
    device.period(queue, at(k * kPeriod));
  }
  EXPECT_EQ(queue.counts().dry_runs, dry_before);
  EXPECT_NEAR(static_cast<double>(queue.target()), 2.0 * period_samples, 2);
}

TEST(SkewResampler, KeepsTheBandFlatAndScalesItsFrequenciesBySpeed) {
  for (double speed : {FillController::kMaxSpeed, -FillController::kMaxSpeed}) {
    for (double f : {0.05, 0.38}) {  // of the rate: up to the band filter's edge
      SCOPED_TRACE(testing::Message() << "speed " << speed << ", frequency " << f);
      SkewResampler resampler;
      resampler.set_speed(speed);
      std::vector<std::complex<float>> out;
      std::complex<float> y[SkewResampler::kMaxOutputs];
      const size_t n = 200000;
      for (size_t k = 0; k < n; ++k) {
        auto x = std::polar(1.0f, static_cast<float>(2 * std::numbers::pi * f * k));
        unsigned got = resampler.process(x, y);
        out.insert(out.end(), y, y + got);
      }
      EXPECT_NEAR(static_cast<double>(out.size()) / n, 1 / (1 + speed), 2.0 / n);
      double low = 1e9, high = 0, turns = 0;
      for (size_t k = 100; k < out.size(); ++k) {
        low = std::min(low, static_cast<double>(std::abs(out[k])));
        high = std::max(high, static_cast<double>(std::abs(out[k])));
        turns += std::arg(out[k] * std::conj(out[k - 1])) / (2 * std::numbers::pi);
      }
      EXPECT_GT(20 * std::log10(low), -0.2);
      EXPECT_LT(20 * std::log10(high), 0.2);
      // Each output moves the phase on by f * (1 + speed).
      EXPECT_NEAR(turns / static_cast<double>(out.size() - 100), f * (1 + speed), 1e-7);
    }
  }
}

}  // namespace
}  // namespace sndtools
