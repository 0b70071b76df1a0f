// tarvo-measure against figures worked out in Octave by octave_figures.m (kept beside it in
// octave_figures.h): the resampler sample for sample, and STOI and ESTOI, over all bands and the
// voice bands, of band-limited and full-band pairs at 8000, 11025 and 16000 Hz.
#include <gtest/gtest.h>

#if __has_include("stoi.h")

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "analysis/resampler.h"
#include "octave_figures.h"
#include "stoi.h"

namespace measure {
namespace {

constexpr double kPi = std::numbers::pi;

// The Park-Miller generator, as the script draws it: exact in double precision.
class Draw {
 public:
  explicit Draw(double seed) : state_(seed) {}
  double operator()() {
    state_ = std::fmod(state_ * 16807.0, 2147483647.0);
    return state_ / 2147483647.0;
  }

 private:
  double state_;
};

// The script's voice(): syllables of 150..300 ms, a fifth of them pauses, the voiced ones the
// harmonics of a 90..220 Hz pitch in lo..hi Hz (and below 0.45 of the rate) under two formants
// and a squared sine envelope.
std::vector<float> voice(double seed, int seconds, int rate, double lo, double hi) {
  Draw draw(seed);
  const size_t n = static_cast<size_t>(seconds) * static_cast<size_t>(rate);
  std::vector<float> x(n, 0.0f);
  size_t start = 0;
  while (start < n) {
    const size_t length = static_cast<size_t>(std::floor((0.15 + 0.15 * draw()) * rate));
    const bool pause = draw() < 0.2;
    const double f0 = 90 + 130 * draw(), f1 = 300 + 600 * draw(), f2 = 900 + 1900 * draw();
    const double level = 0.1 + 0.2 * draw();
    std::vector<double> hz, amplitude, phase;
    for (int h = 1; h * f0 < std::min(hi, 0.45 * rate); ++h) {
      const double f = h * f0;
      if (f < lo) continue;
      hz.push_back(f);
      amplitude.push_back(1 / (1 + std::pow((f - f1) / 120, 2)) +
                          0.5 / (1 + std::pow((f - f2) / 200, 2)) + 0.02);
      phase.push_back(2 * kPi * draw());
    }
    for (size_t i = 0; i < length && start + i < n && !pause; ++i) {
      double v = 0.0;
      for (size_t k = 0; k < hz.size(); ++k) {
        v += amplitude[k] * std::sin(2 * kPi * hz[k] * (static_cast<double>(i) / rate) + phase[k]);
      }
      const double envelope = std::sin(kPi * static_cast<double>(i) / static_cast<double>(length));
      x[start + i] = static_cast<float>(level * envelope * envelope * v);
    }
    start += length;
  }
  return x;
}

// The script's noisy(): white Gaussian noise (Box-Muller) snrDb below x's mean power added.
std::vector<float> noisy(const std::vector<float>& x, double snrDb, double seed) {
  Draw draw(seed);
  double power = 0.0;
  for (float v : x) power += static_cast<double>(v) * v;
  const double sigma = std::sqrt(power / static_cast<double>(x.size()) * std::pow(10, -snrDb / 10));
  std::vector<float> y(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    const double u1 = draw(), u2 = draw();
    y[i] = static_cast<float>(x[i] + sigma * std::sqrt(-2 * std::log(u1)) * std::cos(2 * kPi * u2));
  }
  return y;
}

// The script's echoed() (an echo of 0.6 after 2.5 ms) and smoothed() (taps 1/4, 1/2, 1/4).
std::vector<float> echoed(const std::vector<float>& x, int rate) {
  const size_t d = static_cast<size_t>(std::floor(0.0025 * rate));
  std::vector<float> y(x);
  for (size_t i = d; i < x.size(); ++i) y[i] = static_cast<float>(x[i] + 0.6 * x[i - d]);
  return y;
}

std::vector<float> smoothed(const std::vector<float>& x) {
  std::vector<float> y(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    const double before = i > 0 ? x[i - 1] : 0.0, after = i + 1 < x.size() ? x[i + 1] : 0.0;
    y[i] = static_cast<float>(0.5 * x[i] + 0.25 * before + 0.25 * after);
  }
  return y;
}

TEST(OctaveFigures, ResamplesSampleForSampleAsOctave) {
  Draw draw(7);
  std::vector<float> burst(300);
  for (float& v : burst) v = static_cast<float>(draw() - 0.5);
  for (const octave_figures::Resampled& r : octave_figures::kResampled) {
    SCOPED_TRACE(std::to_string(r.from) + " to " + std::to_string(r.to));
    const std::vector<float> y = analysis::resample(burst, r.from, r.to);
    ASSERT_EQ(y.size(), r.y.size());
    for (size_t i = 0; i < y.size(); ++i) ASSERT_NEAR(y[i], r.y[i], 1e-6) << i;
  }
}

TEST(OctaveFigures, ScoresBandLimitedAndFullBandPairsAsTheReference) {
  double seed = 100;
  for (const octave_figures::Pair& p : octave_figures::kPairs) {
    seed += 1;
    SCOPED_TRACE(std::to_string(p.rate) + " Hz, " + std::to_string(p.loHz) + ".." +
                 std::to_string(p.hiHz) + " Hz, kind " + std::to_string(p.kind));
    const std::vector<float> clean = voice(seed, 3, p.rate, p.loHz, p.hiHz);
    const std::vector<float> copy = p.kind == 0   ? clean
                                    : p.kind == 1 ? echoed(clean, p.rate)
                                                  : smoothed(clean);
    const Intelligibility m =
        intelligibility({p.rate, clean}, {p.rate, noisy(copy, p.snrDb, seed + 1000)});
    EXPECT_EQ(m.delaySeconds, 0.0);
    EXPECT_NEAR(m.figures.stoi, p.stoi, 1e-4);
    EXPECT_NEAR(m.figures.estoi, p.estoi, 1e-4);
    EXPECT_NEAR(m.voiceFigures.stoi, p.voiceStoi, 1e-4);
    EXPECT_NEAR(m.voiceFigures.estoi, p.voiceEstoi, 1e-4);
  }
}

}  // namespace
}  // namespace measure

#else

TEST(OctaveFigures, NeedsTheTools) {
  GTEST_SKIP() << "built without the tools (TARVO_BUILD_TOOLS off)";
}

#endif
