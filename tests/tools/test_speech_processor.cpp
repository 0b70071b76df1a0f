// The transmit side's speech processor, alone and before the real upconverter: its peak, its
// average power, its band, silence and quiet noise, a steady tone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "signal_path/band_filter.h"
#include "signal_path/liquid.h"
#include "signal_path/speech_processor.h"
#include "signal_path/upconverter.h"

namespace sndtools {
namespace {

using Signal = std::vector<std::complex<float>>;

constexpr int kRate = 11025;
constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr float kCeiling = 0.891f * Upconverter::kFullScale;

struct Pass {
  int dec;
  double fc;
  double stream() const { return static_cast<double>(kRate) / dec; }
  double band() const { return band_edges(kRate, dec).pass_hz; }
};

// Speech-like narrow band: voiced syllables of a gliding pitch (harmonics across the band, in
// units of tarvo's samples), each at its own level over 12 dB, with pauses between some; the
// components in the band's upper half (above 0 Hz) upper_db against the rest, and falling on by
// upper_fall_db across it (evenly in dB, to the band's top).
Signal speech_like(const Pass& pass, double seconds, double upper_db = 0,
                   double upper_fall_db = 0) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> level_db(-12, 0);
  std::uniform_real_distribution<double> phase(0, kTwoPi);
  const auto n = static_cast<size_t>(seconds * pass.stream());
  const double syllable = 0.25;  // s
  Signal z(n);
  std::vector<double> phases(64);
  for (double& p : phases) p = phase(random);
  double amplitude = 0;
  size_t index = static_cast<size_t>(-1);
  for (size_t k = 0; k < n; ++k) {
    const double t = k / pass.stream();
    auto s = static_cast<size_t>(t / syllable);
    if (s != index) {
      index = s;
      amplitude = s % 4 == 3 ? 0 : 6000 * std::pow(10, level_db(random) / 20);
    }
    // 40 ms onset and decay around a steady vowel.
    const double into = t - syllable * static_cast<double>(s);
    const double shape = std::min({1.0, into / 0.04, (syllable - into) / 0.04});
    const double pitch = 40 + 8 * std::sin(kTwoPi * 0.7 * t);  // Hz, squeezed voice
    std::complex<double> sum;
    for (size_t h = 0; h < phases.size(); ++h) {
      const double f = -0.9 * pass.band() + pitch * static_cast<double>(h);
      if (f > 0.9 * pass.band()) break;
      const double weight =
          f > 0 ? std::pow(10, (upper_db - upper_fall_db * f / pass.band()) / 20) : 1.0;
      sum += std::polar(weight / std::sqrt(1.0 + static_cast<double>(h)), phases[h]);
      // Each harmonic's phase runs on at its frequency of the moment as the pitch glides.
      phases[h] = std::fmod(phases[h] + kTwoPi * f / pass.stream(), kTwoPi);
    }
    z[k] = std::complex<float>(amplitude * shape * sum / 2.5);
  }
  return z;
}

Signal processed(const Pass& pass, const Signal& in,
                 double amount = SpeechProcessor::kDefaultAmountDb) {
  SpeechProcessor processor(pass.stream(), pass.band(), amount, kCeiling);
  Signal out(in.size());
  for (size_t k = 0; k < in.size(); ++k) out[k] = processor.process(in[k]);
  return out;
}

std::vector<float> played(const Pass& pass, const Signal& in) {
  Upconverter up(kRate, pass.dec, pass.fc);
  std::vector<float> audio(in.size() * static_cast<size_t>(pass.dec));
  for (size_t k = 0; k < in.size(); ++k) up.process(in[k], &audio[k * pass.dec]);
  return audio;
}

double peak(const std::vector<float>& audio) {
  double p = 0;
  for (float v : audio) p = std::max(p, std::abs(double{v}));
  return p;
}

double mean_power(const std::vector<float>& audio) {
  double sum = 0;
  for (float v : audio) sum += double{v} * v;
  return sum / static_cast<double>(audio.size());
}

double papr_db(const std::vector<float>& audio) {
  return 10 * std::log10(peak(audio) * peak(audio) / mean_power(audio));
}

// Welch power spectrum of real audio: Hann windows of 2048 values, half overlapping; bin b is
// b * rate / 2048 Hz.
std::vector<double> spectrum(const std::vector<float>& audio) {
  constexpr unsigned kSize = 2048;
  std::vector<std::complex<float>> in(kSize), out(kSize);
  std::vector<double> power(kSize / 2 + 1);
  for (size_t start = 0; start + kSize <= audio.size(); start += kSize / 2) {
    for (unsigned k = 0; k < kSize; ++k)
      in[k] = audio[start + k] * static_cast<float>(0.5 - 0.5 * std::cos(kTwoPi * k / kSize));
    fft_run(kSize, in.data(), out.data(), LIQUID_FFT_FORWARD, 0);
    for (unsigned b = 0; b < power.size(); ++b) power[b] += std::norm(out[b]);
  }
  return power;
}

struct Band {
  double lo, hi;     // Hz: the band holding 99 % of the power, 0.5 % cut from each side
  double beyond_db;  // the power beyond the band filter's stop edges, dB below the whole
};

Band band_of(const Pass& pass, const std::vector<float>& audio) {
  const std::vector<double> power = spectrum(audio);
  const double bin = static_cast<double>(kRate) / 2048;
  double total = 0;
  for (double p : power) total += p;
  double below = 0;
  size_t lo = 0;
  while (below + power[lo] < 0.005 * total) below += power[lo++];
  double above = 0;
  size_t hi = power.size() - 1;
  while (above + power[hi] < 0.005 * total) above += power[hi--];
  const double stop = band_edges(kRate, pass.dec).stop_hz;
  double beyond = 0;
  for (size_t b = 0; b < power.size(); ++b) {
    if (std::abs(static_cast<double>(b) * bin - pass.fc) > stop + bin) beyond += power[b];
  }
  return {static_cast<double>(lo) * bin, static_cast<double>(hi) * bin,
          10 * std::log10(beyond / total)};
}

const Pass kPasses[] = {{8, 1750}, {12, 1750}, {16, 1500}};

TEST(SpeechProcessor, KeepsThePeakUnderTheCeilingAfterTheBandFilter) {
  for (const Pass& pass : kPasses) {
    SCOPED_TRACE(pass.dec);
    // Loud enough to be limited hard: the same signal 20 dB up.
    Signal loud = speech_like(pass, 8);
    for (auto& z : loud) z *= 10.0f;
    for (const Signal& in : {speech_like(pass, 8), loud}) {
      const double p = peak(played(pass, processed(pass, in)));
      // Within 0.5 dB of the ceiling, so under full scale.
      EXPECT_LE(p, kCeiling / Upconverter::kFullScale * std::pow(10, 0.5 / 20));
    }
  }
}

// The whole band, and voices whose narrow band has a weak upper half, one a step down, one
// falling steeply across it (from 10 to 30 dB down), where the processor must not spread the
// strong lower half's power.
TEST(SpeechProcessor, RaisesTheAveragePowerForTheSamePeakInsideTheBand) {
  struct Case {
    double upper_db;       // the upper half's components against the rest
    double upper_fall_db;  // and their fall across it
    double fall_db;        // the least fall of the peak-to-average ratio
  };
  // This fixture's envelope is flatter than a voice's (its peak-to-average ratio is about
  // 17 dB, tarvo's narrow band of the bundled voice 22 dB), so it has less to give: 5 dB here,
  // the 6 dB on that voice through a real pass; with the weak upper half 4.5 dB, 6 dB on such
  // a voice.
  for (const Case& c : {Case{0, 0, 5}, Case{-20, 0, 4.5}, Case{-10, 20, 4.5}}) {
    for (const Pass& pass : kPasses) {
      SCOPED_TRACE(pass.dec);
      SCOPED_TRACE(c.upper_db);
      SCOPED_TRACE(c.upper_fall_db);
      const Signal in = speech_like(pass, 10, c.upper_db, c.upper_fall_db);
      const std::vector<float> plain = played(pass, in);
      const std::vector<float> loud = played(pass, processed(pass, in));
      EXPECT_LE(papr_db(loud), papr_db(plain) - c.fall_db) << papr_db(plain);
      const Band before = band_of(pass, plain);
      const Band after = band_of(pass, loud);
      // Two bins of the spectrum (5.4 Hz) either way: the measure's own resolution.
      const double bin = static_cast<double>(kRate) / 2048;
      EXPECT_GE(after.lo, before.lo - 2 * bin);
      EXPECT_LE(after.hi, before.hi + 2 * bin) << before.hi;
      EXPECT_LE(after.beyond_db, before.beyond_db + 1) << before.beyond_db;
    }
  }
}

TEST(SpeechProcessor, LeavesSilenceAndQuietNoiseAlone) {
  const Pass pass{12, 1750};
  EXPECT_EQ(processed(pass, Signal(5000)), Signal(5000));
  // Noise 60 dB below the ceiling (under the noise floor) comes out no louder than it went in.
  std::mt19937 random(3);
  std::normal_distribution<float> normal(0, kCeiling * 1e-3f / std::sqrt(2.0f));
  Signal noise(20000);
  for (auto& z : noise) z = {normal(random), normal(random)};
  const Signal out = processed(pass, noise);
  auto power = [](const Signal& s) {
    double sum = 0;
    for (auto z : s) sum += std::norm(z);
    return sum;
  };
  EXPECT_LE(10 * std::log10(power(out) / power(noise)), 0.5);
}

TEST(SpeechProcessor, PassesASteadyToneWithAConstantGain) {
  const Pass pass{12, 1750};
  for (double level : {0.01, 0.1, 0.5, 1.5}) {
    SCOPED_TRACE(level);
    Signal tone(10000);
    for (size_t k = 0; k < tone.size(); ++k)
      tone[k] = std::polar(level * kCeiling, kTwoPi * 130 * k / pass.stream());
    const Signal out = processed(pass, tone);
    // After the loud level has settled (a few seconds), the tone's magnitude holds.
    double lo = 1e30, hi = 0;
    for (size_t k = out.size() / 2; k < out.size(); ++k) {
      lo = std::min(lo, double{std::abs(out[k])});
      hi = std::max(hi, double{std::abs(out[k])});
    }
    EXPECT_LT(20 * std::log10(hi / lo), 0.1);
    EXPECT_LE(hi, kCeiling * 1.001);
  }
}

}  // namespace
}  // namespace sndtools
