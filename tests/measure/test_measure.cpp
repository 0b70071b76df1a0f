// The measuring tool's figures: a tone's power band and peak, a known delay found between
// a voice-like signal and its delayed copy, an unrelated signal told apart, a file read.
#include <gtest/gtest.h>

#if __has_include("measures.h")

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "../tools/sound_file_test_support.h"
#include "measure_error.h"
#include "measure_sound.h"
#include "measures.h"

namespace measure {
namespace {

constexpr int kRate = 11025;

std::vector<float> tones(const std::vector<double>& hz, double amplitude, double seconds) {
  // The length is truncated to whole samples: 2.0 s gives 22050.
  std::vector<float> x(static_cast<size_t>(seconds * kRate));
  for (size_t i = 0; i < x.size(); ++i) {
    double v = 0.0;
    // The sum is not divided by the number of tones, so two tones at amplitude 0.3 can reach
    // almost 0.6, still below full scale.
    for (double f : hz) v += std::sin(2.0 * std::numbers::pi * f * static_cast<double>(i) / kRate);
    x[i] = static_cast<float>(amplitude * v);
  }
  return x;
}

// Syllable-like bursts: every 120 ms a new pair of tones somewhere in the voice band, or a
// pause, so that the spectrogram has structure in both time and frequency.
std::vector<float> voiceLike(unsigned seed, double seconds) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> hz(450.0, 2400.0), unit(0.0, 1.0);
  std::vector<float> x(static_cast<size_t>(seconds * kRate));
  const size_t syllable = static_cast<size_t>(0.12 * kRate);
  double f1 = 0, f2 = 0, a = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    // True at i = 0, so the tones and level are drawn before their first use.
    if (i % syllable == 0) {
      f1 = hz(random);
      f2 = hz(random);
      a = unit(random) < 0.3 ? 0.0 : 0.2 + 0.2 * unit(random);
    }
    // Time runs from the start of the signal, not of the burst, so a burst may begin at any phase.
    const double t = static_cast<double>(i) / kRate;
    x[i] = static_cast<float>(a * (std::sin(2 * std::numbers::pi * f1 * t) +
                                   0.5 * std::sin(2 * std::numbers::pi * f2 * t)));
  }
  return x;
}

TEST(Measure, BandOfTones) {
  struct Case {
    std::vector<double> hz;
    double lo, hi;
  } const cases[] = {
      {{1000.0}, 1000.0, 1000.0},
      {{1750.0}, 1750.0, 1750.0},
      {{500.0, 2000.0}, 500.0, 2000.0},
      {{1400.0, 2100.0}, 1400.0, 2100.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hz.front());
    // Two equal tones carry half the power each, so 0.99 of it needs a band that reaches both.
    const auto band = powerBand(tones(c.hz, 0.3, 2.0), kRate, 0.99);
    ASSERT_TRUE(band.has_value());
    // The Hann window's main lobe is two bins (21.5 Hz) either side of the tone.
    EXPECT_NEAR(band->loHz, c.lo, 22.0);
    EXPECT_NEAR(band->hiHz, c.hi, 22.0);
    // Being near is not enough, the band must enclose the tone: for 1000 Hz the lower edge may lie
    // between 978 and 1000 Hz.
    EXPECT_LE(band->loHz, c.lo);
    EXPECT_GE(band->hiHz, c.hi);
  }
}

TEST(Measure, PeakAndSilence) {
  // 20 log10(0.5) = -6.02 dB.
  EXPECT_NEAR(peakDbfs(tones({1000.0}, 0.5, 1.0)), -6.02, 0.01);
  // The largest magnitude is the negative sample, so a peak that ignored the sign would give about
  // -12 dB here.
  EXPECT_NEAR(peakDbfs({0.0f, -1.0f, 0.25f}), 0.0, 1e-9);
  const std::vector<float> silence(kRate, 0.0f);
  EXPECT_TRUE(std::isinf(peakDbfs(silence)));
  EXPECT_FALSE(powerBand(silence, kRate, 0.99).has_value());
  EXPECT_FALSE(powerBand({}, kRate, 0.99).has_value());
}

TEST(Measure, SimilarityFindsTheDelay) {
  const Sound reference{kRate, voiceLike(1, 4.0)};
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0.0, 0.01);
  for (double delay : {0.0, 0.25, -0.1, 1.5}) {
    SCOPED_TRACE(delay);
    // Rounded to whole samples, 0.25 s becomes 2756, an error far inside the 64 samples (5.8 ms)
    // allowed below.
    const int shift = static_cast<int>(std::lround(delay * kRate));
    Sound test{kRate, {}};
    for (int i = 0; i < static_cast<int>(reference.samples.size()); ++i) {
      // A positive shift puts zeros before the voice, a negative one cuts off its start and leaves
      // zeros at the end. The length stays the same, so a delay of 1.5 s leaves 2.5 s in common.
      const int from = i - shift;
      const float v = from >= 0 && from < static_cast<int>(reference.samples.size())
                          ? reference.samples[static_cast<size_t>(from)]
                          : 0.0f;
      // Noise goes on the padding too, so no stretch of the test is pure zeros.
      test.samples.push_back(v + static_cast<float>(noise(random)));
    }
    const Similarity s = similarity(reference, test);
    EXPECT_NEAR(s.delaySeconds, delay, 64.0 / kRate);
    EXPECT_GT(s.correlation, 0.9);
  }
}

TEST(Measure, SimilarityTellsUnrelatedVoicesApart) {
  const Similarity s = similarity({kRate, voiceLike(1, 4.0)}, {kRate, voiceLike(2, 4.0)});
  EXPECT_LT(s.correlation, 0.5);
  EXPECT_THROW(similarity({kRate, voiceLike(1, 1.0)}, {8000, voiceLike(1, 1.0)}), MeasureError);
  EXPECT_THROW(similarity({kRate, {}}, {kRate, voiceLike(1, 1.0)}), MeasureError);
}

TEST(Measure, ReadsAFileAsItsMonoMix) {
  // Interleaved left and right values, three frames: (16384 + 0) / 2 = 8192, and 8192 / 32768 =
  // 0.25.
  const std::string path = writeStereoPcm16Wav(8000, {16384, 0, -32768, -32768, 100, 300});
  ASSERT_FALSE(path.empty());
  const Sound sound = readSound(path);
  // Removed before the checks, since a failing ASSERT returns from the test at once.
  unlink(path.c_str());
  EXPECT_EQ(sound.rate, 8000);
  ASSERT_EQ(sound.samples.size(), 3u);
  EXPECT_FLOAT_EQ(sound.samples[0], 0.25f);
  EXPECT_FLOAT_EQ(sound.samples[1], -1.0f);
  EXPECT_FLOAT_EQ(sound.samples[2], 200.0f / 32768.0f);
  EXPECT_NEAR(durationSeconds(sound), 3.0 / 8000.0, 1e-12);
  EXPECT_THROW(readSound("/nonexistent/file.wav"), MeasureError);
}

}  // namespace
}  // namespace measure

#else

// Keeps the suite present and reported as skipped when the header is not found.
TEST(Measure, NeedsTheTools) {
  GTEST_SKIP() << "built without the tools (TARVO_BUILD_TOOLS off)";
}

#endif
