// STOI and ESTOI: their properties on synthetic vowel-like voices (a copy scores 1, noise
// lowers them, delay, level and silence do not matter), the voice bands, hand-worked segments, a
// plain re-implementation of the whole figure, the band layout and the resampler.
#include <gtest/gtest.h>

#if __has_include("stoi.h")

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "analysis/fft.h"
#include "analysis/resampler.h"
#include "measure_error.h"
#include "stoi.h"

namespace measure {
namespace {

using analysis::resample;

constexpr int kRate = 11025;
constexpr double kPi = std::numbers::pi;

// Syllables of 150..300 ms: voiced ones a harmonic series on a pitch of 90..220 Hz shaped by
// two formants, some with a hiss, under a Hann envelope; every fifth or so a pause of digital
// silence, so that the band envelopes move in time and across frequency. Narrowed to loHz ..
// hiHz, only the harmonics there sound, and no hiss.
std::vector<float> voiceLike(unsigned seed, double seconds, int rate = kRate, double loHz = 0.0,
                             double hiHz = 4500.0) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::normal_distribution<double> gauss(0.0, 1.0);
  std::vector<float> x(static_cast<size_t>(seconds * rate), 0.0f);
  size_t start = 0;
  while (start < x.size()) {
    const size_t length = static_cast<size_t>((0.15 + 0.15 * unit(random)) * rate);
    const bool pause = unit(random) < 0.2;
    const double f0 = 90.0 + 130.0 * unit(random);
    const double f1 = 300.0 + 600.0 * unit(random), f2 = 900.0 + 1900.0 * unit(random);
    const double drawn = unit(random) < 0.3 ? 0.05 + 0.1 * unit(random) : 0.0;
    const double hiss = loHz > 0.0 || hiHz < 4500.0 ? 0.0 : drawn;
    const double level = 0.1 + 0.2 * unit(random);
    std::vector<double> amplitude, phase;
    for (double f = f0; f < std::min(hiHz, 0.45 * rate); f += f0) {
      if (f < loHz) continue;
      const auto peak = [f](double centre, double width) {
        return 1.0 / (1.0 + (f - centre) * (f - centre) / (width * width));
      };
      amplitude.push_back(peak(f1, 120.0) + 0.5 * peak(f2, 200.0) + 0.02);
      phase.push_back(2.0 * kPi * unit(random));
    }
    for (size_t i = 0; i < length && start + i < x.size(); ++i) {
      if (pause) continue;
      const double t = static_cast<double>(i) / rate;
      double v = hiss * gauss(random);
      for (size_t h = 0; h < amplitude.size(); ++h) {
        v += amplitude[h] * std::sin(2.0 * kPi * f0 * static_cast<double>(h + 1) * t + phase[h]);
      }
      const double envelope = std::sin(kPi * static_cast<double>(i) / length);
      x[start + i] = static_cast<float>(level * envelope * envelope * v);
    }
    start += length;
  }
  return x;
}

double meanPower(const std::vector<float>& x) {
  double sum = 0.0;
  for (float v : x) sum += static_cast<double>(v) * v;
  return sum / static_cast<double>(x.size());
}

// x plus white Gaussian noise snrDb below its mean power.
std::vector<float> withNoise(const std::vector<float>& x, double snrDb, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0,
                                         std::sqrt(meanPower(x) * std::pow(10.0, -snrDb / 10)));
  std::vector<float> y(x);
  for (float& v : y) v += static_cast<float>(noise(random));
  return y;
}

TEST(Stoi, ACopyScoresOne) {
  for (int rate : {8000, 10000, kRate, 16000}) {
    SCOPED_TRACE(rate);
    const Sound voice{rate, voiceLike(1, 3.0, rate)};
    const Intelligibility m = intelligibility(voice, voice);
    EXPECT_NEAR(m.figures.stoi, 1.0, 1e-6);
    EXPECT_NEAR(m.figures.estoi, 1.0, 1e-6);
    EXPECT_EQ(m.delaySeconds, 0.0);
    EXPECT_NEAR(m.gain, 1.0, 1e-4);
  }
}

TEST(Stoi, FallsAsNoiseRises) {
  const Sound clean{kRate, voiceLike(2, 4.0)};
  double lastStoi = 1.0, lastEstoi = 1.0;
  for (double snr : {30.0, 15.0, 5.0, 0.0, -5.0, -10.0}) {
    SCOPED_TRACE(snr);
    const StoiFigures f = intelligibility(clean, {kRate, withNoise(clean.samples, snr, 3)}).figures;
    EXPECT_LT(f.stoi, lastStoi);
    EXPECT_LT(f.estoi, lastEstoi);
    lastStoi = f.stoi;
    lastEstoi = f.estoi;
  }
  EXPECT_LT(lastStoi, 0.7);
  // Noise alone scores lower still; ESTOI, which rewards no common level, about nothing.
  std::mt19937 random(4);
  std::normal_distribution<double> gauss(0.0, 0.1);
  std::vector<float> noise(clean.samples.size());
  for (float& v : noise) v = static_cast<float>(gauss(random));
  const StoiFigures alone = intelligibility(clean, {kRate, noise}).figures;
  EXPECT_LT(alone.stoi, lastStoi);
  EXPECT_LT(alone.estoi, 0.1);
}

TEST(Stoi, IgnoresDelayAndLevel) {
  const std::vector<float> clean = voiceLike(5, 5.0);
  const std::vector<float> noisy = withNoise(clean, 0.0, 6);
  const int64_t n = static_cast<int64_t>(clean.size());
  std::mt19937 random(7);
  std::normal_distribution<double> tail(0.0, 0.05);
  struct Case {
    double delaySeconds;  // of the test; negative: its first samples cut off
    double factor;        // on the test
  } const cases[] = {{0.25, 1.0}, {-0.1, 0.1}, {1.5, 2.0}, {-2.0, 0.5}, {0.3, -1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delaySeconds);
    const int64_t shift = std::lround(c.delaySeconds * kRate);
    Sound test{kRate, {}};
    for (int64_t i = 0; i < n + shift; ++i) {
      const int64_t from = i - shift;
      test.samples.push_back(from < 0 ? 0.0f : static_cast<float>(c.factor * noisy[size_t(from)]));
    }
    // Noise where the test runs on past the clean, outside the overlap to be found.
    for (int i = 0; i < kRate; ++i) test.samples.push_back(static_cast<float>(tail(random)));

    // What the test holds of the clean, measured as it stands.
    const int64_t first = std::max(int64_t{0}, -shift);
    const Intelligibility expected = intelligibility({kRate, {clean.begin() + first, clean.end()}},
                                                     {kRate, {noisy.begin() + first, noisy.end()}});
    const Intelligibility m = intelligibility({kRate, clean}, test);
    EXPECT_NEAR(m.delaySeconds, static_cast<double>(shift) / kRate, 1.0 / kStoiRate);
    // The delay is found to the nearest sample at 10 kHz; the fraction left lowers the level
    // by a little.
    EXPECT_NEAR(m.gain * std::fabs(c.factor), expected.gain, 0.03 * expected.gain);
    EXPECT_NEAR(m.figures.stoi, expected.figures.stoi, 0.01);
    EXPECT_NEAR(m.figures.estoi, expected.figures.estoi, 0.01);
  }
}

// A receiver mistuned by tens of Hz leaves the band envelopes in place but not the waveform:
// the delay search then goes astray, and a delay given (the system's own) keeps the figure
// near the unshifted one.
TEST(Stoi, TakesAGivenDelayWhereTheWaveformNoLongerFollows) {
  const std::vector<float> clean = voiceLike(9, 6.0);
  const int64_t shift = std::lround(0.07 * kRate);
  // The clean voice 0.07 s later and 40 Hz higher: the real part of its analytic signal turned
  // by 40 Hz, the analytic signal taken by a long odd FIR (Hann-windowed Hilbert taps).
  const int half = 400;
  std::vector<double> hilbert(2 * half + 1, 0.0);
  for (int k = 1; k <= half; k += 2) {
    const double w = 0.5 + 0.5 * std::cos(std::numbers::pi * k / (half + 1));
    hilbert[size_t(half + k)] = 2.0 / (std::numbers::pi * k) * w;
    hilbert[size_t(half - k)] = -hilbert[size_t(half + k)];
  }
  Sound shifted{kRate, std::vector<float>(clean.size() + size_t(shift), 0.0f)};
  for (size_t n = 0; n < clean.size(); ++n) {
    double imag = 0.0;
    for (int k = -half; k <= half; ++k) {
      const int64_t j = int64_t(n) - k;
      if (j >= 0 && j < int64_t(clean.size())) imag += hilbert[size_t(half + k)] * clean[size_t(j)];
    }
    const double phase = 2.0 * std::numbers::pi * 40.0 * double(n) / kRate;
    shifted.samples[n + size_t(shift)] =
        static_cast<float>(clean[n] * std::cos(phase) - imag * std::sin(phase));
  }
  const Intelligibility given = intelligibility({kRate, clean}, shifted, 5.0, 0.07);
  EXPECT_NEAR(given.delaySeconds, 0.07, 1.0 / kStoiRate);
  const Intelligibility found = intelligibility({kRate, clean}, shifted);
  // Aligned as given, the shift costs little of the figure; aligned as found, it costs more.
  EXPECT_GT(given.figures.stoi, 0.8);
  EXPECT_GT(given.figures.stoi, found.figures.stoi - 1e-9);
  EXPECT_THROW(intelligibility({kRate, clean}, shifted, 5.0, 100.0), MeasureError);
}

TEST(Stoi, DropsSilentFrames) {
  // Three seconds of digital silence in the middle of both leave the figure nearly as it was;
  // without the silent frames dropped they would pull it far down.
  const std::vector<float> clean = voiceLike(7, 3.0, kStoiRate);
  const std::vector<float> noisy = withNoise(clean, 5.0, 8);
  const auto gap = [](std::vector<float> x) {
    x.insert(x.begin() + static_cast<int64_t>(x.size() / 2), 3 * kStoiRate, 0.0f);
    return x;
  };
  const StoiFigures plain = intelligibility({kStoiRate, clean}, {kStoiRate, noisy}).figures;
  const StoiFigures gapped =
      intelligibility({kStoiRate, gap(clean)}, {kStoiRate, gap(noisy)}).figures;
  EXPECT_NEAR(gapped.stoi, plain.stoi, 0.02);
  EXPECT_NEAR(gapped.estoi, plain.estoi, 0.02);
  const StoiFigures kept = stoiAt10k(gap(clean), gap(noisy));
  EXPECT_LT(kept.stoi, plain.stoi - 0.2);

  // Loud noise, then a second of it either 30 dB (kept) or 50 dB (dropped) down, then loud
  // again; the test, three times the clean, loses the same frames.
  std::mt19937 random(9);
  std::normal_distribution<double> gauss(0.0, 0.1);
  for (double quietDb : {-30.0, -50.0}) {
    SCOPED_TRACE(quietDb);
    std::vector<float> x(2 * kStoiRate);
    for (size_t i = 0; i < x.size(); ++i) {
      const bool quiet = i >= x.size() / 4 && i < 3 * x.size() / 4;
      x[i] = static_cast<float>(gauss(random) * (quiet ? std::pow(10.0, quietDb / 20.0) : 1.0));
    }
    std::vector<float> y(x);
    for (float& v : y) v *= 3.0f;
    const std::vector<float> original = x;
    removeSilentFrames(x, y);
    ASSERT_EQ(x.size(), y.size());
    for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(y[i], 3.0f * x[i], 1e-5f);
    if (quietDb == -30.0) {
      // Nothing dropped: the overlap-added Hann frames give the signal back to about 1%,
      // but for the tapered first and last half frames.
      EXPECT_GE(x.size(), original.size() - 2 * kStoiHop);
      for (size_t i = kStoiHop; i + kStoiFrame < x.size(); ++i) {
        ASSERT_NEAR(x[i], original[i], 0.013 * std::fabs(original[i]) + 1e-6) << i;
      }
    } else {
      // The quiet second is gone, frames overlapping the loud parts stay.
      EXPECT_NEAR(static_cast<double>(x.size()), kStoiRate, 3 * kStoiHop);
    }
  }
}

// Segments by hand, one row per band. Two bands of three frames: the first band alike, the
// second (3, 1, 2) against (2, 1, 3), of one norm, correlate by 1/2, so STOI is 3/4. For ESTOI
// the rows become (-1, 0, 1)/sqrt2 and (1, -1, 0)/sqrt2 for the clean, (-1, 0, 1)/sqrt2 and
// (0, -1, 1)/sqrt2 for the test; with two bands each column normalises to the sign of its
// first minus second value times (1, -1)/sqrt2: (-, +, +) against (-, +, 0), so 2/3.
TEST(Stoi, SegmentsWorkedByHand) {
  EXPECT_NEAR(segmentStoi({2, 3, {1, 2, 3, 3, 1, 2}}, {2, 3, {1, 2, 3, 2, 1, 3}}), 0.75, 1e-12);
  EXPECT_NEAR(segmentEstoi({2, 3, {1, 2, 3, 3, 1, 2}}, {2, 3, {1, 2, 3, 2, 1, 3}}), 2.0 / 3.0,
              1e-12);
  // (1, 2, 3) against (0, 0, 1): scaled by sqrt 14, below the clip, correlation sqrt(3)/2.
  EXPECT_NEAR(segmentStoi({1, 3, {1, 2, 3}}, {1, 3, {0, 0, 1}}), std::sqrt(3.0) / 2.0, 1e-12);
  // (1, 2, 3, 0.1) against (1, 2, 3, 30): scaled by s = sqrt(14.01 / 914), the last value is
  // clipped from 30 s = 3.714 to 0.1 (1 + 10^0.75) = 0.6623, and the correlation of the clean
  // with (s, 2 s, 3 s, 0.6623) is -0.39607 (unclipped it would be -0.71915).
  EXPECT_NEAR(segmentStoi({1, 4, {1, 2, 3, 0.1}}, {1, 4, {1, 2, 3, 30}}), -0.396075, 1e-6);

  // Each band of the test at its own level changes neither figure.
  Envelopes x{3, 5, {}}, y{3, 5, {}};
  std::mt19937 random(10);
  std::uniform_real_distribution<double> unit(0.1, 1.0);
  for (int i = 0; i < 15; ++i) {
    x.values.push_back(unit(random));
    y.values.push_back(x.values.back() * (i < 5 ? 0.01 : i < 10 ? 1.0 : 100.0));
  }
  EXPECT_NEAR(segmentStoi(x, y), 1.0, 1e-12);
  EXPECT_NEAR(segmentEstoi(x, y), 1.0, 1e-12);
  EXPECT_THROW(segmentStoi(x, {3, 4, std::vector<double>(12, 1.0)}), MeasureError);
}

// The whole method written out plainly from the papers, with a direct DFT, for signals at
// 10 kHz.
StoiFigures plainStoi(const std::vector<double>& x, const std::vector<double>& y) {
  const size_t n = 256, hop = 128, fft = 512, bands = 15, segment = 30;
  std::vector<double> w(n);
  for (size_t i = 0; i < n; ++i) w[i] = 0.5 - 0.5 * std::cos(2 * kPi * (i + 1.0) / (n + 1.0));
  const auto frameStarts = [&](size_t length) {
    std::vector<size_t> starts;
    for (size_t s = 0; s + n < length; s += hop) starts.push_back(s);
    return starts;
  };

  // Frames more than 40 dB below the loudest clean frame dropped, the rest overlap-added.
  std::vector<double> db;
  for (size_t s : frameStarts(x.size())) {
    double e = 0.0;
    for (size_t i = 0; i < n; ++i) e += std::pow(w[i] * x[s + i], 2);
    db.push_back(20 * std::log10(std::sqrt(e) + 1e-300));
  }
  const double loudest = *std::max_element(db.begin(), db.end());
  std::vector<double> xs(x.size()), ys(y.size());
  size_t out = 0;
  for (size_t f = 0; f < db.size(); ++f) {
    if (db[f] <= loudest - 40) continue;
    for (size_t i = 0; i < n; ++i) {
      xs[out + i] += w[i] * x[f * hop + i];
      ys[out + i] += w[i] * y[f * hop + i];
    }
    out += hop;
  }
  xs.resize(out - hop + n);
  ys.resize(out - hop + n);

  // Band k from the bin nearest 150 * 2^((2k-1)/6) Hz to before the one nearest
  // 150 * 2^((2k+1)/6) Hz; the envelope is the root of the band's power.
  const auto bin = [&](double k) { return std::lround(150 * std::pow(2, k / 6) * fft / 10000.0); };
  const auto envelopes = [&](const std::vector<double>& s) {
    std::vector<std::vector<double>> e(bands);
    for (size_t start : frameStarts(s.size())) {
      for (size_t k = 0; k < bands; ++k) {
        double power = 0.0;
        for (int64_t b = bin(2.0 * k - 1); b < bin(2.0 * k + 1); ++b) {
          std::complex<double> sum;
          for (size_t i = 0; i < n; ++i) {
            sum += w[i] * s[start + i] * std::polar(1.0, -2 * kPi * b * i / fft);
          }
          power += std::norm(sum);
        }
        e[k].push_back(std::sqrt(power));
      }
    }
    return e;
  };
  const auto ex = envelopes(xs), ey = envelopes(ys);

  const auto centredUnit = [](std::vector<double> v) {
    double mean = 0.0, norm = 0.0;
    for (double a : v) mean += a / static_cast<double>(v.size());
    for (double& a : v) {
      a -= mean;
      norm += a * a;
    }
    for (double& a : v) a /= std::sqrt(norm) + 1e-300;
    return v;
  };
  const double clip = 1 + std::pow(10.0, 15.0 / 20.0);
  StoiFigures sum;
  const size_t segments = ex[0].size() - segment + 1;
  for (size_t m = 0; m < segments; ++m) {
    std::vector<std::vector<double>> rowsX, rowsY;
    for (size_t k = 0; k < bands; ++k) {
      const std::vector<double> a(&ex[k][m], &ex[k][m] + segment);
      const std::vector<double> b(&ey[k][m], &ey[k][m] + segment);
      double na = 0.0, nb = 0.0;
      for (size_t i = 0; i < segment; ++i) {
        na += a[i] * a[i];
        nb += b[i] * b[i];
      }
      std::vector<double> scaled(segment);
      for (size_t i = 0; i < segment; ++i) {
        scaled[i] = std::min(b[i] * std::sqrt(na / nb), clip * a[i]);
      }
      const auto ua = centredUnit(a), ub = centredUnit(scaled);
      for (size_t i = 0; i < segment; ++i) sum.stoi += ua[i] * ub[i] / bands;
      rowsX.push_back(ua);
      rowsY.push_back(centredUnit(b));
    }
    for (size_t i = 0; i < segment; ++i) {
      std::vector<double> colX, colY;
      for (size_t k = 0; k < bands; ++k) {
        colX.push_back(rowsX[k][i]);
        colY.push_back(rowsY[k][i]);
      }
      const auto ux = centredUnit(colX), uy = centredUnit(colY);
      for (size_t k = 0; k < bands; ++k) sum.estoi += ux[k] * uy[k] / segment;
    }
  }
  return {sum.stoi / static_cast<double>(segments), sum.estoi / static_cast<double>(segments)};
}

TEST(Stoi, MatchesAPlainReimplementation) {
  // A voice with a pause, the test smoothed, noisy and with loud clicks that get clipped.
  const std::vector<float> clean = voiceLike(11, 1.2, kStoiRate);
  const std::vector<float> noisy = withNoise(clean, 3.0, 12);
  std::vector<float> test(noisy);
  for (size_t i = 1; i + 1 < test.size(); ++i) {
    test[i] = 0.25f * noisy[i - 1] + 0.5f * noisy[i] + 0.25f * noisy[i + 1];
  }
  for (size_t i = 1000; i < test.size(); i += 2000) test[i] += 0.8f;
  const StoiFigures expected = plainStoi({clean.begin(), clean.end()}, {test.begin(), test.end()});
  const Intelligibility m = intelligibility({kStoiRate, clean}, {kStoiRate, test});
  EXPECT_EQ(m.delaySeconds, 0.0);
  EXPECT_NEAR(m.figures.stoi, expected.stoi, 1e-4);
  EXPECT_NEAR(m.figures.estoi, expected.estoi, 1e-4);
  EXPECT_GT(expected.stoi, 0.3);
  EXPECT_LT(expected.stoi, 0.95);
}

TEST(Stoi, TonesFallIntoTheirBands) {
  struct Case {
    double hz;
    int band;  // centred at 150 * 2^(band/3) Hz
  } const cases[] = {{150.0, 0}, {500.0, 5}, {1000.0, 8}, {2000.0, 11}, {4000.0, 14}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hz);
    std::vector<float> x(4000);
    for (size_t i = 0; i < x.size(); ++i) {
      x[i] = static_cast<float>(0.5 * std::sin(2 * kPi * c.hz * static_cast<double>(i) / 1e4));
    }
    const Envelopes e = bandEnvelopes(x);
    ASSERT_EQ(e.bands, kStoiBands);
    ASSERT_EQ(e.frames, 30);  // frames at 0, 128, .. while one ends before the last sample
    int loudest = 0;
    for (int b = 0; b < e.bands; ++b) {
      if (e.at(b, 10) > e.at(loudest, 10)) loudest = b;
    }
    EXPECT_EQ(loudest, c.band);
  }
}

TEST(Stoi, ResamplesTonesAndStopsWhatWouldAlias) {
  struct Case {
    int from, to;
    // Expected gain: 1 in the pass band, 0 where the tone would alias into the bands.
    double hz, gain;
  } const cases[] = {
      {8000, 10000, 1000.0, 1.0}, {kRate, 10000, 3000.0, 1.0}, {48000, 10000, 400.0, 1.0},
      {10000, 8000, 2500.0, 1.0}, {16000, 10000, 5800.0, 0.0}, {48000, 10000, 7000.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to) + ", " +
                 std::to_string(c.hz));
    std::vector<float> x(static_cast<size_t>(c.from));  // one second
    for (size_t i = 0; i < x.size(); ++i) {
      x[i] = static_cast<float>(0.5 * std::sin(2 * kPi * c.hz * static_cast<double>(i) / c.from));
    }
    const std::vector<float> y = resample(x, c.from, c.to);
    ASSERT_EQ(y.size(), static_cast<size_t>(c.to));
    double error = 0.0;
    for (size_t i = y.size() / 4; i < 3 * y.size() / 4; ++i) {
      const double ideal = 0.5 * c.gain * std::sin(2 * kPi * c.hz * static_cast<double>(i) / c.to);
      error = std::max(error, std::fabs(y[i] - ideal));
    }
    EXPECT_LT(error, 1e-3);
  }
  EXPECT_EQ(resample({0.5f, -0.25f}, kRate, kRate), (std::vector<float>{0.5f, -0.25f}));
  EXPECT_THROW(resample({0.5f}, 0, kRate), MeasureError);
}

// Noise at 10 kHz with its power only in the bins of the FFT over the whole signal that lie
// within the given spans (Hz), scaled to the given mean power.
struct Span {
  double loHz, hiHz;
};
std::vector<float> noiseIn(size_t n, const std::vector<Span>& spans, double power, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> turn(0.0, 2.0 * kPi);
  analysis::Fft inverse(n, analysis::Fft::Direction::Backward);
  for (size_t k = 1; k < n / 2; ++k) {
    const double hz = static_cast<double>(k) * kStoiRate / static_cast<double>(n);
    if (std::none_of(spans.begin(), spans.end(),
                     [hz](const Span& s) { return hz >= s.loHz && hz <= s.hiHz; })) {
      continue;
    }
    inverse.in()[k] = std::polar(1.0f, static_cast<float>(turn(random)));
    inverse.in()[n - k] = std::conj(inverse.in()[k]);
  }
  inverse.run();
  std::vector<float> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = inverse.out()[i].real();
  const double scale = std::sqrt(power / meanPower(x));
  for (float& v : x) v = static_cast<float>(scale * v);
  return x;
}

// The voice bands: over them a voice that sounds only there (450..2200 Hz) scores 1 as a copy,
// faint noise in the bands beyond them (140..230 and 3000..4900 Hz, 20 dB down: louder, the
// Hann window's skirts carry it into the voice bands' edges) costs it next to nothing while it
// pulls the standard figures down, and noise within lowers it.
TEST(Stoi, VoiceBandsLeaveOutTheBandsAVoiceNarrowedToThemLeavesEmpty) {
  const std::vector<float> clean = voiceLike(21, 4.0, kStoiRate, 450.0, 2200.0);
  const Intelligibility copy = intelligibility({kStoiRate, clean}, {kStoiRate, clean});
  EXPECT_NEAR(copy.voiceFigures.stoi, 1.0, 1e-6);
  EXPECT_NEAR(copy.voiceFigures.estoi, 1.0, 1e-6);

  std::vector<float> outside =
      noiseIn(clean.size(), {{140.0, 230.0}, {3000.0, 4900.0}}, 0.01 * meanPower(clean), 22);
  for (size_t i = 0; i < outside.size(); ++i) outside[i] += clean[i];
  const Intelligibility m = intelligibility({kStoiRate, clean}, {kStoiRate, outside});
  EXPECT_EQ(m.delaySeconds, 0.0);
  EXPECT_GT(m.voiceFigures.stoi, 0.99);
  EXPECT_GT(m.voiceFigures.estoi, 0.98);
  // Measured: 0.894 and 0.684 against 0.999 and 0.984.
  EXPECT_LT(m.figures.stoi, m.voiceFigures.stoi - 0.08);
  EXPECT_LT(m.figures.estoi, m.voiceFigures.estoi - 0.2);

  double lastStoi = 1.0, lastEstoi = 1.0;
  for (double snr : {20.0, 5.0, -5.0}) {
    SCOPED_TRACE(snr);
    const StoiFigures f =
        intelligibility({kStoiRate, clean}, {kStoiRate, withNoise(clean, snr, 23)}).voiceFigures;
    EXPECT_LT(f.stoi, lastStoi);
    EXPECT_LT(f.estoi, lastEstoi);
    lastStoi = f.stoi;
    lastEstoi = f.estoi;
  }
  EXPECT_LT(lastStoi, 0.8);

  // Where the bands outside are empty in both, each adds 0 to the standard STOI's mean over
  // bands: it is 9/15 of the voice bands' figure. ESTOI has no such rule, its columns being
  // centred over all the bands.
  Envelopes x{kStoiBands, 4, {}}, y = x, vx{kVoiceBandCount, 4, {}}, vy = vx;
  std::mt19937 random(24);
  std::uniform_real_distribution<double> unit(0.1, 1.0);
  for (int b = 0; b < kStoiBands; ++b) {
    const bool voice = b >= kVoiceFirstBand && b < kVoiceFirstBand + kVoiceBandCount;
    for (int f = 0; f < 4; ++f) {
      x.values.push_back(voice ? unit(random) : 0.0);
      y.values.push_back(voice ? unit(random) : 0.0);
      if (voice) {
        vx.values.push_back(x.values.back());
        vy.values.push_back(y.values.back());
      }
    }
  }
  EXPECT_NEAR(segmentStoi(x, y), 9.0 / 15.0 * segmentStoi(vx, vy), 1e-12);
}

TEST(Stoi, RefusesWhatItCannotMeasure) {
  const Sound voice{kRate, voiceLike(13, 2.0)};
  EXPECT_THROW(intelligibility(voice, {8000, voice.samples}), MeasureError);
  EXPECT_THROW(intelligibility(voice, {kRate, {}}), MeasureError);
  EXPECT_THROW(intelligibility({kRate, std::vector<float>(voice.samples.size())}, voice),
               MeasureError);
  EXPECT_THROW(intelligibility({kRate, voiceLike(13, 0.3)}, {kRate, voiceLike(13, 0.3)}),
               MeasureError);
  // Two seconds, but only a quarter of a second of it voice once the silence is dropped.
  std::vector<float> brief(voice.samples.size(), 0.0f);
  std::copy_n(voice.samples.begin(), kRate / 4, brief.begin());
  EXPECT_THROW(intelligibility({kRate, brief}, voice), MeasureError);
  // A silent test is measured: nothing of the voice comes through.
  const Intelligibility silent = intelligibility(voice, {kRate, std::vector<float>(kRate * 2)});
  EXPECT_EQ(silent.figures.stoi, 0.0);
  EXPECT_EQ(silent.figures.estoi, 0.0);
  EXPECT_EQ(silent.gain, 1.0);
}

}  // namespace
}  // namespace measure

#else

TEST(Stoi, NeedsTheTools) {
  GTEST_SKIP() << "built without the tools (TARVO_BUILD_TOOLS off)";
}

#endif
