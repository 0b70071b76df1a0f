// The stretch engine run from memory: worked examples, the output formula for
// several settings, the flush rhythm, the division and clip edges, a key
// between two grains, and the errors of a bad buffer or bad settings.
#include <gtest/gtest.h>

#include <numeric>
#include <random>

#include "dsp/stretch_engine.h"
#include "exchange_test_support.h"
#include "tarvo/error.h"

namespace tarvo {
namespace {

using testing::formulaOutput;
using testing::makeStream;
using testing::outputsBeforeEnd;
using testing::passFor;
using testing::samplesOf;

// What one run from memory produced.
struct MemoryRun {
  Bytes output;                    // everything flushed, in order
  std::vector<size_t> flushBytes;  // the size of each flush
  int intakeCalls = 0;
  std::string key;
};

// Runs the engine with an intake that hands over the whole input at its first
// call and answers the next with a key; the flush collects the output.
MemoryRun runFromMemory(const StretchGeometry& g, const WindowTable& w, const Bytes& input) {
  MemoryRun run;
  PassState state;
  const Flush flush = [&](PassState& s) {
    run.flushBytes.push_back(s.output.size());
    run.output.insert(run.output.end(), s.output.begin(), s.output.end());
    s.output.clear();
  };
  const Intake intake = [&](PassState& s) {
    if (run.intakeCalls++ == 0)
      s.input = input;
    else
      s.key = "q";
  };
  runEngine(state, g, w, flush, intake);
  EXPECT_TRUE(state.output.empty());
  run.key = state.key;
  return run;
}

Bytes sevenStepInput(size_t samples) {
  return makeStream(samples, [](size_t n) {
    return Sample{static_cast<int16_t>(100 * (n % 7)), -50};
  });
}

Bytes constantInput(size_t samples) {
  return makeStream(samples, [](size_t) { return Sample{1000, 0}; });
}

TEST(StretchEngine, WorkedExampleReceive) {
  const auto [g, w] = passFor(Settings{}, kModeReceive);
  const MemoryRun run = runFromMemory(g, w, sevenStepInput(200));
  const std::vector<Sample> out = samplesOf(run.output);
  ASSERT_GT(out.size(), 72u);
  const std::vector<Sample> first20 = {{0, 0},     {5, -2},    {17, -4},   {36, -6},   {62, -7},
                                       {95, -9},   {134, -11}, {0, -12},   {29, -14},  {65, -16},
                                       {107, -17}, {156, -19}, {211, -21}, {272, -22}, {0, -24},
                                       {51, -25},  {108, -27}, {171, -28}, {240, -30}, {314, -31}};
  for (size_t t = 0; t < first20.size(); ++t) {
    EXPECT_EQ(out[t], first20[t]) << "output " << t;
  }
  // Two grains: 200 x 587 + 300 x 18 = 122800 and -50 x (587 + 18) = -30250.
  EXPECT_EQ(out[72], (Sample{119, -29}));
  EXPECT_EQ(run.key, "q");
}

TEST(StretchEngine, ConstantInputSettlesIntoCycles) {
  struct Case {
    int16_t direction;
    size_t inputSamples;
    size_t cycle;
    int16_t low, high;
    double meanGain;
  };
  const Case cases[] = {
      {kModeReceive, 1000, 72, 590, 1000, 0.796},
      {kModeTransmit, 6000, 24, 2329, 2444, 2.387},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.direction);
    const auto [g, w] = passFor(Settings{}, c.direction);
    const std::vector<Sample> out =
        samplesOf(runFromMemory(g, w, constantInput(c.inputSamples)).output);
    ASSERT_GT(out.size(), 400u);
    // Past the first grains every output repeats one cycle later.
    const size_t settled = 200;
    for (size_t t = settled; t + c.cycle < out.size(); ++t) {
      ASSERT_EQ(out[t], out[t + c.cycle]) << "output " << t;
      ASSERT_EQ(out[t].q, 0);
    }
    int16_t low = INT16_MAX, high = INT16_MIN;
    double sum = 0;
    for (size_t t = settled; t < settled + c.cycle; ++t) {
      low = std::min(low, out[t].i);
      high = std::max(high, out[t].i);
      sum += out[t].i;
    }
    EXPECT_EQ(low, c.low);
    EXPECT_EQ(high, c.high);
    // "About": the truncation toward zero costs up to one unit per sample.
    EXPECT_NEAR(sum / static_cast<double>(c.cycle) / 1000.0, c.meanGain, 0.001);
  }
}

// The engine against the formula, with full-range random samples so the clip
// is met often, for several settings and both directions.
TEST(StretchEngine, FollowsTheOutputFormula) {
  struct Case {
    const char* name;
    int16_t factor, period;
    float window, scale;
    int16_t direction;
  };
  const Case cases[] = {
      {"defaults rx", 3, 24, 1.25f, 1.0f, kModeReceive},
      {"defaults tx", 3, 24, 1.25f, 1.0f, kModeTransmit},
      {"factor 1", 1, 24, 1.25f, 1.0f, kModeReceive},
      {"window below 1 leaves gaps", 3, 24, 0.8f, 1.0f, kModeReceive},
      {"factor 4 wide window tx", 4, 16, 2.0f, 1.0f, kModeTransmit},
      {"scale 3 rx", 2, 30, 1.5f, 3.0f, kModeReceive},
      {"one tap", 3, 24, 0.01f, 1.0f, kModeTransmit},
  };
  std::mt19937 random(7);
  const Bytes input = testing::randomStream(3000, random);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [g, w] =
        passFor(testing::settingsWith(c.factor, c.period, c.window, c.scale), c.direction);
    const MemoryRun run = runFromMemory(g, w, input);
    const size_t count = outputsBeforeEnd(g, sampleCount(input));
    EXPECT_EQ(samplesOf(run.output), formulaOutput(g, w, input, count));
  }
}

TEST(StretchEngine, FactorOneWeighsEachSampleByItsCoveringEntries) {
  const auto [g, w] = passFor(testing::settingsWith(1, 24, 1.25f), kModeReceive);
  ASSERT_EQ(g.step, 0);
  const Bytes input = makeStream(500, [](size_t n) {
    return Sample{static_cast<int16_t>(n * 13 % 2001 - 1000), static_cast<int16_t>(n)};
  });
  const std::vector<Sample> out = samplesOf(runFromMemory(g, w, input).output);
  // One output per input; the last sample is where the engine asks for more.
  ASSERT_EQ(out.size(), 499u);
  for (size_t t = 0; t < out.size(); ++t) {
    int32_t weight = 0;
    for (size_t start = 0; start <= t; start += static_cast<size_t>(g.hopOut))
      if (t - start < static_cast<size_t>(g.N)) weight += w.entries[t - start];
    const Sample in = sampleAt(input, t);
    ASSERT_EQ(out[t], (Sample{static_cast<int16_t>(in.i * weight / 1024),
                              static_cast<int16_t>(in.q * weight / 1024)}))
        << "output " << t;
  }
}

TEST(StretchEngine, FlushesEvery65SamplesAndBeforeEachIntake) {
  const auto [g, w] = passFor(Settings{}, kModeReceive);
  const MemoryRun run = runFromMemory(g, w, sevenStepInput(200));
  ASSERT_GE(run.flushBytes.size(), 3u);
  EXPECT_EQ(run.flushBytes.front(), 0u);  // before the first intake: nothing yet
  for (size_t f = 1; f + 1 < run.flushBytes.size(); ++f) EXPECT_EQ(run.flushBytes[f], 260u) << f;
  EXPECT_LE(run.flushBytes.back(), 260u);
  EXPECT_EQ(run.intakeCalls, 2);
}

// One tap, one grain per output sample: output t is input t times the single
// entry, divided and clipped, which isolates the arithmetic at the end.
TEST(StretchEngine, DivisionAndClipEdges) {
  StretchGeometry g;
  g.hopIn = g.hopOut = 1;
  g.step = 0;
  g.N = 1;
  g.need = 2;
  struct Case {
    int16_t in;
    int32_t entry;
    int16_t out;
  };
  const Case cases[] = {
      {-32768, 1024, -20000},  // clipped after the division
      {-1023, 1, 0},           // truncated toward zero, not down
      {-1024, 1, -1},         {2047, 1, 1},
      {20000, 1024, 20000},  // the limit itself passes
      {-20000, 1024, -20000}, {20001, 1024, 20000},
      {-20001, 1024, -20000}, {20000, 1025, 20000},  // 20019.5 before the clip
      {32767, 131072, -128},                         // the product wraps in 32 bits: -131072 / 1024
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.in << " x " << c.entry);
    const WindowTable w{{c.entry}};
    const Bytes input = makeStream(2, [&](size_t n) {
      return n == 0 ? Sample{c.in, c.in} : Sample{};
    });
    const std::vector<Sample> out = samplesOf(runFromMemory(g, w, input).output);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], (Sample{c.out, c.out}));
  }
}

TEST(StretchEngine, KeyBetweenTwoGrainsEndsThePassWithoutThatSample) {
  // Transmit visits the newer grain at the later input: output 24 reads input
  // 24 (grain 0), then input 72 (grain 1), the last of 73 buffered samples,
  // so the intake comes between the two grains and answers with a key.
  const auto [g, w] = passFor(Settings{}, kModeTransmit);
  ASSERT_EQ(g.hopOut, 24);
  ASSERT_EQ(g.step, 48);
  const MemoryRun run = runFromMemory(g, w, constantInput(73));
  EXPECT_EQ(run.key, "q");
  EXPECT_EQ(run.intakeCalls, 2);
  EXPECT_EQ(sampleCount(run.output), 24u);
  EXPECT_EQ(run.output.size() % kBytesPerSample, 0u);
}

int engineError(const StretchGeometry& g, const WindowTable& w, PassState& state,
                const Intake& intake) {
  return testing::errorOf([&] {
    runEngine(
        state, g, w, [](PassState& s) { s.output.clear(); }, intake);
  });
}

TEST(StretchEngine, BadBufferOrSettingsStopWithTheirErrors) {
  const auto [g, w] = passFor(Settings{}, kModeReceive);
  const Bytes input = sevenStepInput(200);
  {
    SCOPED_TRACE("a trim that lowers k below 0: never read before the buffer");
    PassState state;
    int calls = 0;
    EXPECT_EQ(engineError(g, w, state,
                          [&](PassState& s) {
                            if (calls++ == 0) {
                              s.input = input;
                              return;
                            }
                            // Keeps one sample: the next older grain is gone.
                            const auto drop = static_cast<int16_t>(sampleCount(s.input) - 1);
                            s.input.erase(s.input.begin(), s.input.begin() + 4 * drop);
                            s.k = static_cast<int16_t>(s.k - drop);
                            s.pos = static_cast<int16_t>(s.pos - drop);
                            s.input.insert(s.input.end(), input.begin(), input.end());
                          }),
              kIllegalCall);
  }
  {
    SCOPED_TRACE("an intake that returns short: never read past the buffer");
    PassState state;
    EXPECT_EQ(engineError(g, w, state, [&](PassState& s) { s.input.resize(2); }), kIllegalCall);
    EXPECT_EQ(state.k, 0);
  }
  {
    SCOPED_TRACE("a window index past the table");
    PassState state;
    state.phase = g.N;
    EXPECT_EQ(engineError(g, w, state, [&](PassState& s) { s.input = input; }), kSubscriptRange);
  }
  {
    SCOPED_TRACE("a sum out of 32 bits");
    StretchGeometry two = g;
    two.hopIn = two.hopOut = 1;
    two.step = 0;
    two.N = 2;  // output 1 sums two products of input 1
    const WindowTable big{{65536, 65536}};
    PassState state;
    const Bytes loud = makeStream(3, [](size_t) { return Sample{32767, 0}; });
    EXPECT_EQ(engineError(two, big, state, [&](PassState& s) { s.input = loud; }), kOverflow);
    // At most output 0 waits; none of the room grown for output is left over.
    EXPECT_LE(state.output.size(), 4u);
  }
}

}  // namespace
}  // namespace tarvo
