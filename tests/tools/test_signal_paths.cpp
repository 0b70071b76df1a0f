// The capture and playback signal paths from memory: tones land where they should, at the
// stream rate, and whatever lies outside the band is held down by at least 50 dB.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

#include "base/clip16.h"
#include "signal_path/band_filter.h"
#include "signal_path/downconverter.h"
#include "signal_path/rate_converter.h"
#include "signal_path/upconverter.h"

namespace sndtools {
namespace {

constexpr int kRate = 11025;
constexpr double kTwoPi = 2 * std::numbers::pi;

std::vector<float> real_tone(double hz, double amplitude, size_t n, int rate = kRate) {
  std::vector<float> values(n);
  for (size_t k = 0; k < n; ++k)
    values[k] = static_cast<float>(amplitude * std::cos(kTwoPi * hz * k / rate));
  return values;
}

// A complex tone of magnitude 8000 at offset Hz, at the stream rate.
std::vector<Sample> baseband_tone(double offset, double stream, double count) {
  std::vector<Sample> samples(static_cast<size_t>(count));
  for (size_t k = 0; k < samples.size(); ++k) {
    std::complex<double> z = std::polar(8000.0, kTwoPi * offset * k / stream);
    samples[k] = {clip16(static_cast<float>(z.real())), clip16(static_cast<float>(z.imag()))};
  }
  return samples;
}

// The capture's side, as sndinput finds it: the voice side at /dec=4 /fc=1450, which gives its
// level and its band filter's phase.
protocol::Side side_of(int dec, double fc) {
  return protocol::side_by_numbers(dec, fc);
}

std::vector<std::complex<double>> capture(int dec, double fc, const std::vector<float>& audio) {
  Downconverter down(kRate, dec, fc, side_of(dec, fc));
  std::vector<Sample> samples(audio.size() / dec + 1);
  samples.resize(down.process(audio.data(), audio.size(), samples.data()));
  std::vector<std::complex<double>> z;
  for (const Sample& s : samples) z.emplace_back(s.i, s.q);
  return z;
}

std::vector<float> play(int dec, double fc, const std::vector<Sample>& samples) {
  Upconverter up(kRate, dec, fc);
  std::vector<float> audio(samples.size() * dec);
  for (size_t k = 0; k < samples.size(); ++k) up.process(samples[k], &audio[k * dec]);
  return audio;
}

// Frequency in Hz of a complex tone from its mean phase step, after the filters have settled.
double tone_frequency(const std::vector<std::complex<double>>& z, double rate) {
  std::complex<double> sum;
  for (size_t k = z.size() / 4; k + 1 < z.size(); ++k) sum += z[k + 1] * std::conj(z[k]);
  return std::arg(sum) * rate / kTwoPi;
}

// Level of the component at hz: the Hann-windowed mean of the signal turned down by hz, over the
// second half (the filters have settled). For a real cosine of amplitude a it is a / 2.
template <typename T>
double level_at(const std::vector<T>& x, double hz, double rate) {
  std::complex<double> sum;
  double weight = 0;
  size_t start = x.size() / 2;
  size_t n = x.size() - start;
  for (size_t k = 0; k < n; ++k) {
    double w = 0.5 - 0.5 * std::cos(kTwoPi * k / n);
    sum += w * std::complex<double>(x[start + k]) * std::polar(1.0, -kTwoPi * hz * k / rate);
    weight += w;
  }
  return std::abs(sum) / weight;
}

// Frequency in Hz of a real tone near hz: the phase drift of its level between blocks.
double real_tone_frequency(const std::vector<float>& audio, double hz, double rate) {
  const size_t block = 512;
  std::vector<std::complex<double>> phasors;
  for (size_t start = audio.size() / 4; start + block <= audio.size(); start += block) {
    std::complex<double> sum;
    for (size_t k = start; k < start + block; ++k) {
      sum += static_cast<double>(audio[k]) * std::polar(1.0, -kTwoPi * hz * k / rate);
    }
    phasors.push_back(sum);
  }
  return hz + tone_frequency(phasors, rate / block);
}

double decibels(double ratio) {
  return 20 * std::log10(ratio);
}

struct PathBand {
  int dec;
  double fc;
  double captured;  // magnitude of the samples a tone at half of full scale becomes
};

// The voice side and the narrow bands of factors 3 and 5, the last at an odd centre. The voice
// side's capture leaves room for tarvo's transmit gain (2.44 at its peaks) below its clip at
// 20000 (2 x 4096 x 2.44 < 20000); the radio side's brings a full-scale tone up to the clip.
const PathBand kBands[] = {{4, 1450, 4096}, {12, 1750, 10000}, {20, 1750.5, 10000}};

TEST(Downconverter, PutsAToneAtItsOffsetAtTheStreamRate) {
  for (const PathBand& band : kBands) {
    double pass = 4200.0 / band.dec;
    for (double offset : {-0.9 * pass, -0.3 * pass, 0.0001, 0.5 * pass, 0.95 * pass}) {
      SCOPED_TRACE(testing::Message() << "dec " << band.dec << " offset " << offset);
      std::vector<float> audio = real_tone(band.fc + offset, 0.5, 4 * kRate);
      std::vector<std::complex<double>> z = capture(band.dec, band.fc, audio);
      EXPECT_EQ(z.size(), audio.size() / band.dec);
      double rate = static_cast<double>(kRate) / band.dec;
      EXPECT_NEAR(tone_frequency(z, rate), offset, 0.05);
      EXPECT_NEAR(std::abs(z.back()), band.captured, 0.01 * band.captured);  // 0.09 dB
    }
  }
}

TEST(Downconverter, HoldsDownEverythingOutsideTheBand) {
  for (const PathBand& band : kBands) {
    double pass = 4200.0 / band.dec;
    double stream = static_cast<double>(kRate) / band.dec;
    // Beyond the stop edge on both sides, in the stream's own span and beyond it (where a
    // tone would fold onto the band), and the mirror image of an in-band tone.
    for (double offset : {1.25 * pass, -1.25 * pass, 0.5 * stream + 10, stream - 0.5 * pass,
                          stream + 0.2 * pass, -stream, -2 * band.fc - 0.5 * pass}) {
      double hz = band.fc + offset;
      if (hz <= 0 || hz >= kRate / 2.0) continue;
      SCOPED_TRACE(testing::Message() << "dec " << band.dec << " offset " << offset);
      std::vector<std::complex<double>> z =
          capture(band.dec, band.fc, real_tone(hz, 0.5, 4 * kRate));
      // The settled output, wherever it lands, against the in-band level.
      double settled = 0;
      for (size_t k = z.size() / 2; k < z.size(); ++k) settled = std::max(settled, std::abs(z[k]));
      EXPECT_LT(decibels(settled / band.captured), -50);
    }
  }
}

TEST(Downconverter, GivesTheSameSamplesHoweverTheAudioIsCut) {
  // Pieces from a single value to several filter lengths, so that pieces end inside the dec
  // values of a stream sample and the filter's window reaches back over several pieces.
  for (const PathBand& band : kBands) {
    SCOPED_TRACE(testing::Message() << "dec " << band.dec);
    std::vector<float> audio = real_tone(band.fc + 100, 0.5, 3 * kRate);
    std::vector<std::complex<double>> whole = capture(band.dec, band.fc, audio);
    Downconverter down(kRate, band.dec, band.fc, side_of(band.dec, band.fc));
    std::vector<Sample> pieced;
    uint32_t seed = 7;
    for (size_t start = 0; start < audio.size();) {
      seed = seed * 1664525u + 1013904223u;
      size_t n = std::min<size_t>(1 + seed % 3000, audio.size() - start);
      std::vector<Sample> out((n + band.dec - 1) / band.dec);
      out.resize(down.process(&audio[start], n, out.data()));
      pieced.insert(pieced.end(), out.begin(), out.end());
      start += n;
    }
    ASSERT_EQ(pieced.size(), whole.size());
    for (size_t k = 0; k < whole.size(); ++k) {
      ASSERT_EQ(std::complex<double>(pieced[k].i, pieced[k].q), whole[k]) << "sample " << k;
    }
  }
}

// Each converter makes its output as soon as its input has come, so that a tone switched on
// lags by the band filter's delay alone (its step response crosses half its level there), and
// that delay is the filter's own: half its length on the radio side, where it is linear phase,
// and a small part of that on the voice side, where it is minimum phase. No block of values is
// gathered before filtering.
TEST(Downconverter, LagsByTheBandFilterAlone) {
  for (const PathBand& band : kBands) {
    SCOPED_TRACE(testing::Message() << "dec " << band.dec);
    const size_t onset = 3001;
    std::vector<float> audio = real_tone(band.fc, 0.5, 2 * kRate);
    std::fill_n(audio.begin(), onset, 0.0f);
    Downconverter down(kRate, band.dec, band.fc, side_of(band.dec, band.fc));
    std::vector<Sample> samples(audio.size() / band.dec);
    samples.resize(down.process(audio.data(), audio.size(), samples.data()));
    size_t n = 0;
    while (std::hypot(samples[n].i, samples[n].q) < band.captured / 2) ++n;
    // Sample n is made of value n * dec + dec - 1.
    double lag = static_cast<double>(n * band.dec + band.dec - 1) - onset;
    EXPECT_NEAR(lag, down.delay(), band.dec);
    // A transition of 840 / dec Hz at 60 dB takes about 47 dec taps: 2.15 dec ms of delay, of
    // which the minimum-phase filter keeps about a ninth at the centre.
    const bool voice = side_of(band.dec, band.fc) == protocol::Side::Voice;
    EXPECT_LT(down.delay() * 1000.0 / kRate, (voice ? 0.25 : 2.4) * band.dec) << "ms";
    EXPECT_GT(down.delay() * 1000.0 / kRate, (voice ? 0.15 : 2.0) * band.dec) << "ms";
  }
}

TEST(Upconverter, LagsByTheBandFilterAlone) {
  for (const PathBand& band : kBands) {
    SCOPED_TRACE(testing::Message() << "dec " << band.dec);
    const size_t onset = 301;
    double stream = static_cast<double>(kRate) / band.dec;
    std::vector<Sample> samples = baseband_tone(0, stream, 2 * stream);
    std::fill_n(samples.begin(), onset, Sample{0, 0});
    Upconverter up(kRate, band.dec, band.fc);
    std::vector<float> audio(samples.size() * band.dec);
    for (size_t k = 0; k < samples.size(); ++k) up.process(samples[k], &audio[k * band.dec]);
    // The tone's envelope: its peak over each period of the centre, against its settled 0.4.
    const auto period = static_cast<size_t>(kRate / band.fc) + 1;
    size_t m = 0;
    for (;; ++m) {
      float peak = 0;
      for (size_t k = m; k < m + period; ++k) peak = std::max(peak, std::abs(audio[k]));
      if (peak >= 0.2) break;
    }
    double lag = static_cast<double>(m + period / 2) - static_cast<double>(onset * band.dec);
    EXPECT_NEAR(lag, static_cast<double>(up.delay()), 2.0 * period);
  }
}

// The band filter's response at f (a fraction of the rate): its level and its group delay
// there, in values.
struct Response {
  double level;
  double delay;
};
Response response_at(const std::vector<float>& taps, double f) {
  std::complex<double> sum = 0;
  std::complex<double> weighted = 0;
  for (size_t n = 0; n < taps.size(); ++n) {
    std::complex<double> turn = std::polar(1.0, -kTwoPi * f * static_cast<double>(n));
    sum += double{taps[n]} * turn;
    weighted += static_cast<double>(n) * double{taps[n]} * turn;
  }
  return {std::abs(sum), (weighted / sum).real()};
}

// The voice side's band filter has the linear-phase filter's level (and so its stop band, checked
// through the converters above) and delays the band far less than that filter's half length:
// little at the centre, more towards the edges, where the transition's zeros sit. The
// Downconverter takes the centre's delay. Where the filter grows too long to be made minimum
// phase at start-up it is the linear-phase one, symmetric and delayed by half its length, as the
// radio side's and the playback's always are.
TEST(BandFilter, TheMinimumPhaseFilterDelaysItsBandFarLessThanTheLinearPhaseOne) {
  struct Case {
    int rate;
    int dec;
    bool minimum_phase;
  };
  for (const Case& c : {Case{11025, 4, true}, Case{11025, 12, true}, Case{11025, 16, true},
                        Case{48000, 12, true}, Case{11025, 64, true}, Case{11025, 1024, false}}) {
    SCOPED_TRACE(testing::Message() << "rate " << c.rate << " dec " << c.dec);
    const std::vector<float> linear = band_filter(c.rate, c.dec);
    const std::vector<float> taps = band_filter(c.rate, c.dec, BandPhase::Minimum);
    const double delay = band_filter_delay(taps);
    const double half = static_cast<double>(linear.size() - 1) / 2;
    EXPECT_TRUE(std::equal(linear.begin(), linear.end(), linear.rbegin()));
    EXPECT_NEAR(band_filter_delay(linear), half, 1e-6 * half);
    if (!c.minimum_phase) {
      EXPECT_EQ(taps, linear);
      continue;
    }
    EXPECT_EQ(taps.size(), linear.size());
    EXPECT_LT(delay, half / 8);
    const BandEdges edges = band_edges(c.rate, c.dec);
    double last = 0;
    for (int q = 0; q <= 24; ++q) {
      // The pass band in 20 steps, then the transition to the stop edge in 4.
      const double hz = q <= 20 ? edges.pass_hz * q / 20
                                : edges.pass_hz + (edges.stop_hz - edges.pass_hz) * (q - 20) / 4;
      SCOPED_TRACE(testing::Message() << "at " << hz << " Hz");
      const Response r = response_at(taps, hz / c.rate);
      // The same level to within 0.01 dB in the pass band, 60 dB down at the stop edge.
      EXPECT_NEAR(r.level, response_at(linear, hz / c.rate).level, 0.001);
      if (q > 20) continue;
      // From the centre's delay, rising towards the edge, to a third of half the length there.
      if (q == 0) {
        EXPECT_NEAR(r.delay, delay, 1e-6 * half);
      }
      EXPECT_GE(r.delay, last);
      EXPECT_LT(r.delay, half * 0.4);
      last = r.delay;
    }
    Downconverter down(c.rate, c.dec, 1450, 1.0f, BandPhase::Minimum);
    EXPECT_EQ(down.delay(), delay);
  }
}

TEST(Upconverter, PutsABasebandToneAtTheCentrePlusItsOffset) {
  for (const PathBand& band : kBands) {
    double pass = 4200.0 / band.dec;
    double stream = static_cast<double>(kRate) / band.dec;
    for (double offset : {-0.9 * pass, 0.4 * pass, 0.95 * pass}) {
      SCOPED_TRACE(testing::Message() << "dec " << band.dec << " offset " << offset);
      std::vector<Sample> samples = baseband_tone(offset, stream, 4 * stream);
      std::vector<float> audio = play(band.dec, band.fc, samples);
      EXPECT_EQ(audio.size(), samples.size() * band.dec);
      EXPECT_NEAR(real_tone_frequency(audio, band.fc + offset, kRate), band.fc + offset, 0.05);
      double tone = level_at(audio, band.fc + offset, kRate);
      // 20000 is full scale: half the real tone's amplitude of 0.4, within 1%.
      EXPECT_NEAR(tone, 0.5 * 0.4, 0.002);
      // The images that interpolation leaves at whole multiples of the stream rate.
      for (int m : {-2, -1, 1, 2}) {
        double image = band.fc + offset + m * stream;
        if (image <= 0 || image >= kRate / 2.0) continue;
        EXPECT_LT(decibels(level_at(audio, image, kRate) / tone), -50) << "image " << m;
      }
    }
  }
}

TEST(Upconverter, HoldsDownBasebandTonesBeyondTheBand) {
  for (const PathBand& band : kBands) {
    double pass = 4200.0 / band.dec;
    double stream = static_cast<double>(kRate) / band.dec;
    for (double offset : {1.25 * pass, -1.25 * pass, 0.48 * stream}) {
      if (std::abs(offset) >= stream / 2) continue;
      SCOPED_TRACE(testing::Message() << "dec " << band.dec << " offset " << offset);
      std::vector<Sample> samples = baseband_tone(offset, stream, 4 * stream);
      std::vector<float> audio = play(band.dec, band.fc, samples);
      double peak = 0;
      for (size_t k = audio.size() / 2; k < audio.size(); ++k)
        peak = std::max(peak, std::abs(double{audio[k]}));
      EXPECT_LT(decibels(peak / 0.4), -50);
    }
  }
}

TEST(RateConverter, KeepsPitchAndDurationOfAFileAtAnotherRate) {
  for (int from : {8000, 44100, 48000}) {
    SCOPED_TRACE(from);
    std::vector<float> in = real_tone(1000, 0.5, static_cast<size_t>(3 * from), from);
    RateConverter converter(from, kRate);
    std::vector<float> out(converter.max_output(in.size()));
    out.resize(converter.process(in.data(), in.size(), out.data()));
    EXPECT_NEAR(static_cast<double>(out.size()), 3.0 * kRate, 40);
    EXPECT_NEAR(real_tone_frequency(out, 1000, kRate), 1000, 0.05);
    EXPECT_NEAR(level_at(out, 1000, kRate), 0.25, 0.01);
  }
}

}  // namespace
}  // namespace sndtools
