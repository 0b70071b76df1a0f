// The received band's offset and its correction: a speech-like narrow band through the
// transmitter's band filter, shifted (and drifting) in the channel, is found and followed; noise
// alone, a carrier and a steady tone give no estimate and leave the shift still; a weak band
// is found too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <optional>
#include <random>
#include <vector>

#include "analysis/analytic_signal.h"
#include "analysis/kaiser_window.h"
#include "base/clip16.h"
#include "signal_path/downconverter.h"
#include "signal_path/frequency_corrector.h"
#include "signal_path/upconverter.h"

namespace sndtools {
namespace {

constexpr int kRate = 11025;
constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr int kDec = 12;  // factor 3
constexpr double kFc = 1750;

// A complex FIR at the narrow band's rate whose gain in dB rises evenly by tilt_db across the
// band (+-4200/dec Hz) and stays at its end values beyond, by frequency sampling, Hann-windowed.
std::vector<std::complex<double>> tilt_taps(double tilt_db, int dec) {
  const double stream = static_cast<double>(kRate) / dec, half = 4200.0 / dec;
  constexpr int kTaps = 65, kPoints = 512;
  std::vector<std::complex<double>> taps(kTaps);
  for (int m = 0; m < kPoints; ++m) {
    const double f = (m < kPoints / 2 ? m : m - kPoints) * stream / kPoints;
    const double gain = std::pow(10.0, tilt_db * std::clamp(f / (2 * half), -0.5, 0.5) / 20);
    for (int n = 0; n < kTaps; ++n) {
      taps[n] += gain * std::polar(1.0, kTwoPi * m * (n - kTaps / 2) / kPoints) / double{kPoints};
    }
  }
  for (int n = 0; n < kTaps; ++n) taps[n] *= 0.5 - 0.5 * std::cos(kTwoPi * (n + 1) / (kTaps + 1));
  return taps;
}

// A stand-in for squeezed speech as the transmitting tool sends it: complex noise in syllables
// of 150 to 350 ms with short gaps, a pause of a second every four, its spectrum falling by
// about 10 dB from the band's low edge to its high one (as a voice's does from 400 to 2500 Hz),
// through the transmit band filter at the centre. Peaks near half of full scale.
// With tilt_db, the syllables' spectrum instead rises by tilt_db in dB, evenly, from the band's
// low edge to its high one (falls where it is negative).
std::vector<float> speech_band(double seconds, int dec = kDec, double fc = kFc, unsigned seed = 1,
                               std::optional<double> tilt_db = std::nullopt) {
  std::mt19937 random(seed);
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> uniform(0, 1);
  const double stream = static_cast<double>(kRate) / dec;
  const auto count = static_cast<size_t>(seconds * stream);
  const std::complex<double> pole = std::polar(0.5, -kTwoPi * 0.8 * (1050.0 / (dec / 4)) / stream);
  std::complex<double> state = 0;
  const std::vector<std::complex<double>> tilt =
      tilt_db ? tilt_taps(*tilt_db, dec) : std::vector<std::complex<double>>{};
  std::vector<std::complex<double>> recent(tilt.size());
  double left = 0;  // seconds of the syllable or gap in hand
  bool voiced = false;
  Upconverter up(kRate, dec, fc);
  std::vector<float> audio(count * static_cast<size_t>(dec));
  for (size_t k = 0; k < count; ++k) {
    const double t = static_cast<double>(k) / stream;
    if ((left -= 1 / stream) <= 0) {
      voiced = !voiced;
      left = voiced ? 0.15 + 0.2 * uniform(random) : 0.05 + 0.1 * uniform(random);
    }
    const bool pause = std::fmod(t, 4.0) >= 3.0;
    // The two draws in a fixed order: as a constructor's two arguments their order would be
    // the compiler's choice, and differ between architectures.
    const double q = normal(random);
    const std::complex<double> x(normal(random), q);
    if (tilt_db) {
      std::rotate(recent.rbegin(), recent.rbegin() + 1, recent.rend());
      recent[0] = voiced && !pause ? x : 0.0;
      state = 0;
      for (size_t j = 0; j < tilt.size(); ++j) state += tilt[j] * recent[j];
    } else {
      state = (voiced && !pause ? x : 0.0) + pole * state;
    }
    up.process(std::complex<float>(state * 800.0), &audio[k * static_cast<size_t>(dec)]);
  }
  return audio;
}

// audio moved by offset(t) Hz at time t (seconds), as a mistuned or drifting receiver moves it.
std::vector<float> shifted(const std::vector<float>& audio,
                           const std::function<double(double)>& offset) {
  std::vector<std::complex<float>> z = analysis::analyticSignal(audio, kRate);
  std::vector<float> out(audio.size());
  double phase = 0;
  for (size_t k = 0; k < audio.size(); ++k) {
    out[k] = (z[k] * std::complex<float>(std::polar(1.0, phase))).real();
    phase = std::fmod(phase + kTwoPi * offset(static_cast<double>(k) / kRate) / kRate, kTwoPi);
  }
  return out;
}

// The receiver's own noise, added: white at the given rms (full scale 1).
std::vector<float> with_noise(std::vector<float> audio, double rms, unsigned seed = 7) {
  std::mt19937 random(seed);
  std::normal_distribution<double> normal(0, rms);
  for (float& value : audio) value += static_cast<float>(normal(random));
  return audio;
}

// audio through a receiver's SSB filter: a linear-phase band pass, Kaiser-windowed, at half
// amplitude at low_hz and high_hz and some 100 dB down 90 Hz beyond each.
std::vector<float> receive_filtered(const std::vector<float>& audio, double low_hz = 300,
                                    double high_hz = 2700) {
  constexpr int kTaps = 401, kMiddle = kTaps / 2;
  const double beta = 0.1102 * (100 - 8.7);
  std::vector<double> taps(kTaps);
  for (int n = 0; n < kTaps; ++n) {
    const double t = n - kMiddle;
    auto low_pass = [&](double hz) {
      const double w = 2 * hz / kRate;
      return t == 0 ? w : std::sin(std::numbers::pi * w * t) / (std::numbers::pi * t);
    };
    taps[n] = (low_pass(high_hz) - low_pass(low_hz)) * analysis::kaiserWindow(t / kMiddle, beta);
  }
  std::vector<float> out(audio.size());
  for (size_t k = 0; k < audio.size(); ++k) {
    double sum = 0;
    for (int n = 0; n < kTaps; ++n) {
      const auto at = static_cast<std::ptrdiff_t>(k) + kMiddle - n;
      if (at >= 0 && at < static_cast<std::ptrdiff_t>(audio.size())) sum += taps[n] * audio[at];
    }
    out[k] = static_cast<float>(sum);
  }
  return out;
}

struct Track {
  std::vector<double> shift;  // the corrector's shift, once per 0.1 s
  std::vector<std::complex<double>> samples;
  double lock_seconds = -1;  // when the corrector first locked
};

// Runs the capture with its correction over audio in device periods of 512 values.
Track follow(const std::vector<float>& audio, int dec = kDec, double fc = kFc) {
  Downconverter down(kRate, dec, fc, Downconverter::kRadioLevel);
  FrequencyCorrector corrector(kRate, dec, fc);
  Track track;
  std::vector<Sample> out(512 / dec + 1);
  size_t next_mark = 0;
  for (size_t at = 0; at < audio.size(); at += 512) {
    const size_t n = std::min<size_t>(512, audio.size() - at);
    const size_t written = corrector.process(down, &audio[at], n, out.data());
    for (size_t k = 0; k < written; ++k) track.samples.emplace_back(out[k].i, out[k].q);
    if (corrector.locked() && track.lock_seconds < 0) track.lock_seconds = corrector.seconds();
    while (next_mark <= at + n) {
      track.shift.push_back(corrector.shift_hz());
      next_mark += kRate / 10;
    }
  }
  return track;
}

// The band's power over the receiver's noise in the band, in dB.
double band_snr_db(const std::vector<float>& band, double noise_rms, int dec = kDec) {
  double power = 0;
  for (float value : band) power += static_cast<double>(value) * value;
  power /= static_cast<double>(band.size());
  const double band_hz = 2 * 4200.0 / dec;
  return 10 * std::log10(power / (noise_rms * noise_rms * band_hz / (kRate / 2.0)));
}

std::vector<float> steady(double hz, double amplitude, double seconds) {
  std::vector<float> values(static_cast<size_t>(seconds * kRate));
  for (size_t k = 0; k < values.size(); ++k) {
    values[k] = static_cast<float>(amplitude * std::cos(kTwoPi * hz * k / kRate));
  }
  return values;
}

double largest_error(const Track& track, const std::function<double(double)>& offset,
                     double from_seconds) {
  double error = 0;
  for (size_t k = static_cast<size_t>(from_seconds * 10); k < track.shift.size(); ++k) {
    error = std::max(error, std::abs(track.shift[k] - offset(k / 10.0)));
  }
  return error;
}

TEST(FrequencyCorrector, FindsAndFollowsAShiftedBandEitherWay) {
  // Two channels: clean (the band some 30 dB over the noise) and noisy (some 8 dB).
  const std::vector<float> band = speech_band(16);
  for (double noise : {0.003, 0.02}) {
    for (double offset : {-150.0, -100.0, -40.0, -10.0, 10.0, 40.0, 100.0, 150.0}) {
      SCOPED_TRACE(testing::Message() << "offset " << offset << " Hz, band "
                                      << band_snr_db(band, noise) << " dB over the noise");
      const Track track = follow(with_noise(shifted(band, [&](double) { return offset; }), noise));
      ASSERT_GT(track.lock_seconds, 0);
      EXPECT_LT(track.lock_seconds, 4.0);
      // On the band within 4 s of the lock, and held there: within 4 Hz on a clean channel,
      // within 8 Hz on a noisy one, where the edges stand out less from the noise.
      const double error = largest_error(
          track, [&](double) { return offset; }, track.lock_seconds + 4);
      EXPECT_LT(error, noise < 0.01 ? 4.0 : 8.0);
      std::printf(
          "offset %+6.1f Hz, band %4.1f dB over the noise: locked at %.2f s, then off by"
          " at most %.2f Hz\n",
          offset, band_snr_db(band, noise), track.lock_seconds, error);
    }
  }
}

// The receiver's noise rms that leaves band snr_db over the noise in the band.
double noise_for(const std::vector<float>& band, double snr_db, int dec = kDec) {
  double power = 0;
  for (float value : band) power += static_cast<double>(value) * value;
  power /= static_cast<double>(band.size());
  const double band_hz = 2 * 4200.0 / dec;
  return std::sqrt(power / std::pow(10.0, snr_db / 10) / (band_hz / (kRate / 2.0)));
}

TEST(FrequencyCorrector, FindsAWeakBand) {
  // The band about 6 dB and 3 dB over the noise in it, as a station at 0 dB in 3000 Hz and
  // one a little weaker are received at factors 2 and 3.
  for (int dec : {8, 12}) {
    const std::vector<float> band = speech_band(30, dec);
    for (double snr : {6.0, 3.0}) {
      for (double offset : {-100.0, 100.0}) {
        SCOPED_TRACE(testing::Message()
                     << "dec " << dec << ", offset " << offset << " Hz, band " << snr << " dB");
        const Track track = follow(
            with_noise(shifted(band, [&](double) { return offset; }), noise_for(band, snr, dec)),
            dec);
        ASSERT_GT(track.lock_seconds, 0);
        const double error = largest_error(
            track, [&](double) { return offset; }, track.lock_seconds + 4);
        std::printf(
            "dec %2d, offset %+6.1f Hz, band %.0f dB: locked at %.2f s, then off by at"
            " most %.2f Hz\n",
            dec, offset, snr, track.lock_seconds, error);
        // Locked within a few seconds, and held on the band: within 13 Hz at factor 3, within
        // 22 Hz at factor 2, whose high edge (where the voice is weakest) is wider apart.
        EXPECT_LT(track.lock_seconds, 5.0);
        EXPECT_LT(error, dec == 8 ? 22.0 : 13.0);
      }
    }
  }
}

TEST(FrequencyCorrector, FindsABandWhoseUpperHalfSinksIntoTheNoise) {
  // A telephone-band voice at a low signal to noise ratio: its spectrum falls by 24 dB across
  // the band, so that the low edge stands some 10 dB over the noise and the high edge not at
  // all. The band is found by its low edge alone and followed; tuned, it is not moved.
  const std::vector<float> band = speech_band(30, kDec, kFc, 5, -24.0);
  const double noise = noise_for(band, 3.0);
  for (double offset : {-100.0, -50.0, 0.0, 50.0, 100.0}) {
    SCOPED_TRACE(testing::Message() << "offset " << offset << " Hz");
    const Track track = follow(with_noise(shifted(band, [&](double) { return offset; }), noise));
    ASSERT_GT(track.lock_seconds, 0);
    const double error = largest_error(
        track, [&](double) { return offset; }, track.lock_seconds + 4);
    std::printf(
        "offset %+6.1f Hz, upper half in the noise: locked at %.2f s, then off by at"
        " most %.2f Hz\n",
        offset, track.lock_seconds, error);
    // Locked within ten seconds, the band this weak, and then held within 13 Hz of it.
    EXPECT_LT(track.lock_seconds, 10.0);
    EXPECT_LT(error, 13.0);
    if (offset == 0) {
      for (double shift : track.shift) ASSERT_EQ(shift, 0.0);
    }
  }
}

TEST(FrequencyCorrector, LocksSoonOnABandSeenInItsLouderSyllablesAlone) {
  // A voice whose spectrum falls by 30 dB across the band, 1 and 2 dB over the noise in it:
  // its band shows in runs of a few analysis frames, broken by frames that show none. Locked
  // within a few seconds all the same and then held on the band; tuned, not moved.
  const std::vector<float> band = speech_band(30, kDec, kFc, 5, -30.0);
  for (double snr : {1.0, 2.0}) {
    for (double offset : {-75.0, 0.0}) {
      SCOPED_TRACE(testing::Message() << "offset " << offset << " Hz, band " << snr << " dB");
      const Track track =
          follow(with_noise(shifted(band, [&](double) { return offset; }), noise_for(band, snr)));
      ASSERT_GT(track.lock_seconds, 0);
      if (offset == 0) {
        for (double shift : track.shift) ASSERT_EQ(shift, 0.0);
        continue;
      }
      EXPECT_LT(track.lock_seconds, 6.5);
      EXPECT_LT(largest_error(
                    track, [&](double) { return offset; }, track.lock_seconds + 4),
                13.0);
    }
  }
}

TEST(BandOffsetEstimator, PlacesAWeakTiltedBandWithoutBias) {
  // Voices whose long-term spectrum rises or falls by 6 dB across the band, about 6 and 3 dB
  // over the noise in it, 100 Hz off either way, at factors 2 and 3: the estimates from the
  // fifth second on average within 3 Hz of the offset, and scatter by less than 6 Hz.
  for (int dec : {8, 12}) {
    for (double tilt : {-6.0, 6.0}) {
      const std::vector<float> band = speech_band(40, dec, kFc, 3, tilt);
      for (double snr : {6.0, 3.0}) {
        for (double offset : {-100.0, 100.0}) {
          SCOPED_TRACE(testing::Message() << "dec " << dec << ", tilt " << tilt << " dB, offset "
                                          << offset << " Hz, band " << snr << " dB");
          const std::vector<float> audio = with_noise(shifted(band, [&](double) { return offset; }),
                                                      noise_for(band, snr, dec), 11);
          BandOffsetEstimator estimator(kRate, dec, kFc);
          double sum = 0, squares = 0;
          size_t count = 0, frames = 0;
          for (size_t at = 0; at < audio.size(); at += 512) {
            if (!estimator.take(&audio[at], std::min<size_t>(512, audio.size() - at))) continue;
            if (estimator.seconds() < 5) continue;
            ++frames;
            if (const std::optional<double> estimate = estimator.estimate()) {
              sum += *estimate - offset;
              squares += (*estimate - offset) * (*estimate - offset);
              ++count;
            }
          }
          EXPECT_GT(count, frames / 2);
          const double bias = sum / std::max<size_t>(count, 1);
          const double scatter =
              std::sqrt(std::max(0.0, squares / std::max<size_t>(count, 1) - bias * bias));
          std::printf(
              "dec %2d, tilt %+3.0f dB, offset %+4.0f Hz, band %.0f dB: estimates in %zu of %zu"
              " frames, bias %+5.2f Hz, scatter %.2f Hz\n",
              dec, tilt, offset, snr, count, frames, bias, scatter);
          EXPECT_LT(std::abs(bias), 3.0);
          EXPECT_LT(scatter, 6.0);
        }
      }
    }
  }
}

TEST(FrequencyCorrector, FindsABandNearTheReceiversFilterEdge) {
  // At factor 2 a band 150 Hz high puts its upper skirt (about 2530 Hz) close to the edge of
  // the receiver's SSB filter (300-2700 Hz), which takes the noise beyond it away: a station
  // at +10 dB in 3000 Hz is found all the same, either way.
  constexpr int kDec2 = 8;
  const std::vector<float> band = speech_band(20, kDec2);
  const double noise =
      noise_for(band, 10.0 + 10 * std::log10(3000.0 / (2 * 4200.0 / kDec2)), kDec2);
  for (double offset : {-150.0, 150.0}) {
    SCOPED_TRACE(testing::Message() << "offset " << offset << " Hz");
    const Track track = follow(
        receive_filtered(with_noise(shifted(band, [&](double) { return offset; }), noise)), kDec2);
    ASSERT_GT(track.lock_seconds, 0);
    EXPECT_LT(track.lock_seconds, 5.0);
    // Held within 12 Hz, as on a noisy channel at factor 2, whose edges are wider apart.
    const double error = largest_error(
        track, [&](double) { return offset; }, track.lock_seconds + 4);
    std::printf(
        "offset %+6.1f Hz behind a 300-2700 Hz filter: locked at %.2f s, then off by at"
        " most %.2f Hz\n",
        offset, track.lock_seconds, error);
    EXPECT_LT(error, 12.0);
  }
}

TEST(FrequencyCorrector, FindsTheBandAtEveryFactor) {
  for (int dec : {8, 16, 20}) {
    SCOPED_TRACE(testing::Message() << "dec " << dec);
    const double offset = -60;
    const std::vector<float> band = speech_band(12, dec);
    const Track track =
        follow(with_noise(shifted(band, [&](double) { return offset; }), 0.003), dec);
    ASSERT_GT(track.lock_seconds, 0);
    EXPECT_LT(largest_error(
                  track, [&](double) { return offset; }, track.lock_seconds + 4),
              5.0);
  }
}

TEST(FrequencyCorrector, LeavesATunedBandExactlyWhereItIs) {
  const std::vector<float> band = speech_band(30);
  // On a clean channel it is not moved at all; on a noisy one it stays within a few Hz.
  for (double noise : {0.003, 0.02}) {
    const Track track = follow(with_noise(band, noise));
    EXPECT_GT(track.lock_seconds, 0);
    for (double shift : track.shift) ASSERT_NEAR(shift, 0.0, noise < 0.01 ? 0.0 : 6.0);
  }
  // And the stream is then the one without the correction, sample for sample.
  const std::vector<float> audio = with_noise(band, 0.003);
  Downconverter plain(kRate, kDec, kFc, Downconverter::kRadioLevel);
  std::vector<Sample> samples(audio.size() / kDec + 1);
  samples.resize(plain.process(audio.data(), audio.size(), samples.data()));
  const Track track = follow(audio);
  ASSERT_EQ(track.samples.size(), samples.size());
  for (size_t k = 0; k < samples.size(); ++k) {
    ASSERT_EQ(track.samples[k], std::complex<double>(samples[k].i, samples[k].q)) << k;
  }
}

TEST(FrequencyCorrector, FollowsADriftingBand) {
  // A receiver drifting at 1 Hz/s, from 30 Hz low to 30 Hz high.
  auto offset = [](double t) { return -30 + t; };
  const Track track = follow(with_noise(shifted(speech_band(60), offset), 0.003));
  ASSERT_GT(track.lock_seconds, 0);
  const double error = largest_error(track, offset, track.lock_seconds + 4);
  EXPECT_LT(error, 9.0);
  std::printf("drifting at 1 Hz/s: locked at %.2f s, then off by at most %.2f Hz\n",
              track.lock_seconds, error);
}

TEST(FrequencyCorrector, HoldsThroughALongPause) {
  // 12 s of speech 50 Hz high, then a minute of the receiver's noise alone.
  std::vector<float> audio = shifted(speech_band(12), [](double) { return 50.0; });
  audio.resize(audio.size() + 60 * kRate, 0.0f);
  const Track track = follow(with_noise(audio, 0.003));
  const double at_pause = track.shift[120];
  EXPECT_NEAR(at_pause, 50, 4);
  for (size_t k = 120; k < track.shift.size(); ++k) ASSERT_NEAR(track.shift[k], at_pause, 0.5);
}

TEST(FrequencyCorrector, NoiseACarrierOrAToneGiveNoEstimate) {
  struct Case {
    const char* what;
    std::vector<float> audio;
  };
  const double minute = 60;
  std::vector<Case> cases;
  cases.push_back({"noise alone", with_noise(std::vector<float>(minute * kRate), 0.02)});
  cases.push_back({"a carrier at the centre", with_noise(steady(kFc, 0.3, minute), 0.003)});
  cases.push_back({"a tone in the band", with_noise(steady(kFc - 210, 0.5, minute), 0.003)});
  cases.push_back({"a tone beside the band", with_noise(steady(kFc + 420, 0.5, minute), 0.003)});
  // A receiver's filter whose edge lies where the band's edges are looked for.
  const std::vector<float> noise = with_noise(std::vector<float>(minute * kRate), 0.02);
  cases.push_back({"noise through a 300-2000 Hz filter", receive_filtered(noise, 300, 2000)});
  cases.push_back({"noise through a 1500-2700 Hz filter", receive_filtered(noise, 1500, 2700)});
  // A tone alone, begun and ended abruptly: its clicks spread around it in smooth skirts.
  std::vector<float> clicks = steady(kFc + 100, 0.5, 4);
  clicks.resize(clicks.size() + 2 * kRate, 0.0f);
  cases.push_back({"a noiseless tone that starts and stops", clicks});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Track track = follow(c.audio);
    EXPECT_LT(track.lock_seconds, 0);
    for (double shift : track.shift) ASSERT_EQ(shift, 0.0);
  }
}

TEST(Downconverter, AShiftMovesTheBandWithoutAJumpInPhase) {
  // A tone 30 Hz above the centre; the shift goes to 30 Hz in 0.5 Hz steps, one every 10 ms.
  const double stream = static_cast<double>(kRate) / kDec;
  const std::vector<float> tone = steady(kFc + 30, 0.5, 4);
  Downconverter down(kRate, kDec, kFc, Downconverter::kRadioLevel);
  std::vector<std::complex<double>> z;
  std::vector<Sample> out(16);
  const size_t piece = kRate / 100;
  for (size_t at = 0; at + piece <= tone.size(); at += piece) {
    if (at >= size_t{kRate} && down.shift() < 30) down.set_shift(down.shift() + 0.5);
    const size_t n = down.process(&tone[at], piece, out.data());
    for (size_t k = 0; k < n; ++k) z.emplace_back(out[k].i, out[k].q);
  }
  // Each sample turns from the one before by the tone's offset less the shift then: never by
  // more than the 30 Hz the shift ends at, nor at a jump.
  const auto settled = static_cast<size_t>(0.1 * stream);
  double largest_step = 0;
  for (size_t k = settled + 1; k < z.size(); ++k) {
    const double hz = std::arg(z[k] / z[k - 1]) * stream / kTwoPi;
    largest_step = std::max(largest_step, std::abs(hz));
    ASSERT_GT(hz, -0.5) << k;
    ASSERT_LT(hz, 30.5) << k;
  }
  // At the end the tone is at 0 Hz, at its level.
  const std::complex<double> last = z.back(), before = z[z.size() - 100];
  EXPECT_NEAR(std::arg(last / before), 0, 1e-3);
  EXPECT_NEAR(std::abs(last), 10000, 150);
}

}  // namespace
}  // namespace sndtools
