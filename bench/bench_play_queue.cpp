// Processor time of the playback device thread's work per device period: the queue with its
// rate correction feeding the upconverter, next to the upconverter alone, at the base rate and
// the two stream rates of a pass with the defaults. A period of 220 frames lasts 19.95 ms, so
// 20 us of work per period is 0.1 % of one core.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "signal_path/play_queue.h"
#include "signal_path/skew_resampler.h"
#include "signal_path/upconverter.h"

namespace sndtools {
namespace {

constexpr int kRate = 11025;
constexpr size_t kPeriodFrames = 220;

PlayQueue::Clock::duration period() {
  return std::chrono::duration_cast<PlayQueue::Clock::duration>(
      std::chrono::duration<double>(double{kPeriodFrames} / kRate));
}

// One device period as the device thread fills it: with_queue takes the samples through the
// queue (kept playing), otherwise straight into the upconverter.
void device_period(benchmark::State& state, bool with_queue) {
  const int dec = static_cast<int>(state.range(0));
  Upconverter upconverter(kRate, dec, 1750);
  PlayQueue queue(double{kRate} / dec, period());
  std::vector<Sample> file(kRate, Sample{3000, -2000});
  std::vector<float> values(kPeriodFrames);
  std::vector<float> block(static_cast<size_t>(dec));
  size_t used = static_cast<size_t>(dec);
  PlayQueue::Clock::time_point now{};
  for (auto _ : state) {
    if (with_queue) {
      if (queue.queued() < kPeriodFrames) {
        queue.add(file.data(), file.size(), now);
        queue.flush();
      }
      queue.begin_period(now);
      now += period();
    }
    for (float& value : values) {
      if (used == static_cast<size_t>(dec)) {
        if (with_queue) {
          upconverter.process(queue.next(), block.data());
        } else {
          upconverter.process(file[0], block.data());
        }
        used = 0;
      }
      value = block[used++];
    }
    benchmark::DoNotOptimize(values.data());
  }
}

void BM_PeriodThroughTheQueue(benchmark::State& state) {
  device_period(state, true);
}
void BM_PeriodUpconverterAlone(benchmark::State& state) {
  device_period(state, false);
}

// The resampler alone, per stream sample.
void BM_SkewResampler(benchmark::State& state) {
  SkewResampler resampler;
  resampler.set_speed(200e-6);
  std::complex<float> out[SkewResampler::kMaxOutputs];
  std::complex<float> in(3000, -2000);
  for (auto _ : state) {
    benchmark::DoNotOptimize(resampler.process(in, out));
    benchmark::DoNotOptimize(out);
  }
}

BENCHMARK(BM_PeriodThroughTheQueue)->Arg(4)->Arg(12);
BENCHMARK(BM_PeriodUpconverterAlone)->Arg(4)->Arg(12);
BENCHMARK(BM_SkewResampler);

}  // namespace
}  // namespace sndtools
