// tarvo-process's command line (the files, the amount and the band, checked) and its processing
// of a real sound: aligned, its peak, its average power, its band.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "analysis/fft.h"
#include "band_processing.h"
#include "base/tool_error.h"
#include "process_command.h"

namespace processor {
namespace {

constexpr int kRate = 8000;
constexpr double kTwoPi = 2 * std::numbers::pi;

TEST(ProcessCommand, ReadsTheFilesAmountAndBand) {
  Command plain = parseCommand({"in.wav", "out.wav"});
  EXPECT_EQ(plain.input, "in.wav");
  EXPECT_EQ(plain.output, "out.wav");
  EXPECT_EQ(plain.amount_db, 16);
  EXPECT_EQ(plain.band.lo_hz, 300);
  EXPECT_EQ(plain.band.hi_hz, 2700);
  Command given = parseCommand({"--BAND", "250", "1300", "in.wav", "--amount", "8.5", "out.wav"});
  EXPECT_EQ(given.amount_db, 8.5);
  EXPECT_EQ(given.band.lo_hz, 250);
  EXPECT_EQ(given.band.hi_hz, 1300);
  EXPECT_TRUE(parseCommand({"--help"}).help);
}

TEST(ProcessCommand, RefusesWhatItCannotUse) {
  const std::vector<std::vector<std::string>> bad = {
      {"in.wav"},
      {"in.wav", "out.wav", "extra.wav"},
      {"in.wav", "out.wav", "--amount"},
      {"in.wav", "out.wav", "--amount", "0"},
      {"in.wav", "out.wav", "--amount", "25"},
      {"in.wav", "out.wav", "--amount", "12dB"},
      {"in.wav", "out.wav", "--amount", "8", "--amount", "9"},
      {"in.wav", "out.wav", "--band", "300"},
      {"in.wav", "out.wav", "--band", "2700", "300"},
      {"in.wav", "out.wav", "--band", "0", "300"},
      {"in.wav", "out.wav", "--verbose"},
  };
  for (const auto& args : bad) {
    try {
      parseCommand(args);
      ADD_FAILURE() << "accepted " << args.back();
    } catch (const sndtools::ToolError& error) {
      EXPECT_EQ(error.exit_status(), 2) << error.what();
    }
  }
}

// A voice-like real sound: syllables of a 120 Hz pitch with its harmonics to 3.5 kHz (falling
// 3 dB an octave, at phases of their own), each syllable at its own level over 12 dB, with 40 ms
// onsets and decays and pauses between some.
std::vector<float> voice_like(double seconds) {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> level_db(-12, 0);
  std::uniform_real_distribution<double> phase(0, kTwoPi);
  std::vector<double> phases(30);
  for (double& p : phases) p = phase(random);
  std::vector<float> x(static_cast<size_t>(seconds * kRate));
  const double syllable = 0.25;
  double amplitude = 0;
  size_t index = static_cast<size_t>(-1);
  for (size_t k = 0; k < x.size(); ++k) {
    const double t = static_cast<double>(k) / kRate;
    const auto s = static_cast<size_t>(t / syllable);
    if (s != index) {
      index = s;
      amplitude = s % 4 == 3 ? 0 : 0.05 * std::pow(10, level_db(random) / 20);
    }
    const double into = t - syllable * static_cast<double>(s);
    const double shape = std::min({1.0, into / 0.04, (syllable - into) / 0.04});
    double sum = 0;
    for (size_t h = 1; h < phases.size(); ++h) {
      sum += std::cos(kTwoPi * 120 * static_cast<double>(h) * t + phases[h]) / std::sqrt(h);
    }
    x[k] = static_cast<float>(amplitude * shape * sum);
  }
  return x;
}

double papr_db(const std::vector<float>& x) {
  double peak = 0, sum = 0;
  for (float v : x) {
    peak = std::max(peak, double{v} * v);
    sum += double{v} * v;
  }
  return 10 * std::log10(peak * static_cast<double>(x.size()) / sum);
}

// The share of the power of x below lo and above hi Hz, in dB (a Hann-windowed Welch spectrum).
double power_outside_db(const std::vector<float>& x, double lo, double hi) {
  analysis::Fft fft(1024);
  double outside = 0, total = 0;
  for (size_t start = 0; start + fft.size() <= x.size(); start += fft.size() / 2) {
    for (size_t k = 0; k < fft.size(); ++k) {
      fft.in()[k] = x[start + k] * static_cast<float>(0.5 - 0.5 * std::cos(kTwoPi * k / 1024));
    }
    fft.run();
    for (size_t b = 0; b <= fft.size() / 2; ++b) {
      const double hz = static_cast<double>(b) * kRate / 1024;
      const double p = std::norm(fft.out()[b]);
      total += p;
      if (hz < lo || hz > hi) outside += p;
    }
  }
  return 10 * std::log10(outside / total);
}

TEST(BandProcessing, RaisesTheAverageForTheSamePeakWithinTheBand) {
  const std::vector<float> in = voice_like(8);
  const Band band{300, 2700};
  const std::vector<float> out = process(in, kRate, band, 16);
  ASSERT_EQ(out.size(), in.size());
  double peak = 0;
  for (float v : out) peak = std::max(peak, double{std::abs(v)});
  EXPECT_LE(peak, kCeiling * std::pow(10, 0.5 / 20));
  // 4 dB on this fixture, whose envelope is flatter than a voice's (the bundled voice, 19 dB,
  // loses 5.6 dB).
  EXPECT_LE(papr_db(out), papr_db(in) - 4) << papr_db(in);
  // Beyond the processor's low-pass (stopped from a fifth of the half-width past the band).
  EXPECT_LT(power_outside_db(out, 300 - 250, 2700 + 250), -45);
  // Aligned: the output follows the input best at no lag.
  auto correlation = [&](int lag) {
    double sum = 0;
    for (size_t k = 100; k + 100 < in.size(); ++k) sum += double{in[k]} * out[k + lag];
    return sum;
  };
  for (int lag : {-3, -2, -1, 1, 2, 3}) EXPECT_GT(correlation(0), correlation(lag)) << lag;
}

TEST(BandProcessing, RefusesABandTooCloseToHalfTheRate) {
  EXPECT_THROW(process(std::vector<float>(1000), kRate, {300, 3900}, 16), sndtools::ToolError);
}

}  // namespace
}  // namespace processor
