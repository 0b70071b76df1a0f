// Output samples per second of the stretch engine run from memory: an intake
// that trims as the real one does and refills from a large in-memory stream,
// and a flush that discards.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "dsp/compute_geometry.h"
#include "dsp/stretch_engine.h"
#include "dsp/window_table.h"
#include "tarvo/sample_stream.h"

namespace tarvo {
namespace {

constexpr size_t kStreamSamples = size_t{1} << 20;
constexpr size_t kFileBytes = 4096;  // about what one capture file holds
constexpr int64_t kOutputsPerRun = int64_t{1} << 22;

// Voice-like levels: most samples small, some loud, none clipped by the input.
const Bytes& stream() {
  static const Bytes bytes = [] {
    std::mt19937 random(1);
    std::normal_distribution<double> level(0.0, 4000.0);
    Bytes b;
    b.reserve(kStreamSamples * kBytesPerSample);
    const auto draw = [&] {
      return static_cast<int16_t>(std::clamp(level(random), -32000.0, 32000.0));
    };
    for (size_t n = 0; n < kStreamSamples; ++n) appendSample(b, {draw(), draw()});
    return b;
  }();
  return bytes;
}

void runPass(benchmark::State& bench, int16_t direction, int16_t factor, int16_t period,
             float window) {
  Settings settings;
  settings.factor = factor;
  settings.period = period;
  settings.window = window;
  StretchGeometry g;
  // A later pass with the same settings, so the kept history always suffices.
  computeHops(g, settings, direction, 2);
  finishGeometry(g, settings);
  computeHops(g, settings, direction, g.N);
  finishGeometry(g, settings);
  const WindowTable table = buildWindowTable(g.N, settings.scale);
  const Bytes& input = stream();

  int64_t outputs = 0;
  for (auto _ : bench) {
    PassState state;
    int64_t runOutputs = 0;
    size_t next = 0;
    const Flush flush = [&](PassState& s) {
      runOutputs += static_cast<int64_t>(s.output.size() / kBytesPerSample);
      s.output.clear();
    };
    const Intake intake = [&](PassState& s) {
      if (runOutputs >= kOutputsPerRun) {
        s.key.assign(1, 'q');  // (GCC 12 warns falsely on assigning a literal here)
        return;
      }
      const size_t keepBytes = size_t(g.keep) * kBytesPerSample;
      if (s.input.size() >= keepBytes) {
        const auto drop = static_cast<int16_t>(s.input.size() / kBytesPerSample - g.keep);
        s.k = static_cast<int16_t>(s.k - drop);
        s.pos = static_cast<int16_t>(s.pos - drop);
        s.input.erase(s.input.begin(), s.input.begin() + drop * kBytesPerSample);
      }
      while (s.input.size() < size_t(g.need) * kBytesPerSample) {
        if (next + kFileBytes > input.size()) next = 0;
        s.input.insert(s.input.end(), input.begin() + next, input.begin() + next + kFileBytes);
        next += kFileBytes;
      }
    };
    runEngine(state, g, table, flush, intake);
    outputs += runOutputs;
  }
  bench.SetItemsProcessed(outputs);
  bench.counters["grains_per_output"] =
      direction == kModeReceive ? window : static_cast<double>(factor) * window;
}

void ReceiveDefaults(benchmark::State& s) {
  runPass(s, kModeReceive, 3, 24, 1.25f);
}
void TransmitDefaults(benchmark::State& s) {
  runPass(s, kModeTransmit, 3, 24, 1.25f);
}
void ReceiveFactor4Window2(benchmark::State& s) {
  runPass(s, kModeReceive, 4, 16, 2.0f);
}
void TransmitFactor4Window2(benchmark::State& s) {
  runPass(s, kModeTransmit, 4, 16, 2.0f);
}

BENCHMARK(ReceiveDefaults)->Unit(benchmark::kMillisecond);
BENCHMARK(TransmitDefaults)->Unit(benchmark::kMillisecond);
BENCHMARK(ReceiveFactor4Window2)->Unit(benchmark::kMillisecond);
BENCHMARK(TransmitFactor4Window2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvo
