// The speech processor: the envelope followers and the level control, the peak estimates, the
// two look-ahead limiters and the band's low-pass between them.
#include "signal_path/speech_processor.h"

#include <algorithm>
#include <cmath>

#include "signal_path/liquid.h"

namespace sndtools {
namespace {

// The level control is syllabic: the envelope rises over a syllable's onset and falls over
// about a syllable's length, the loud level follows its peaks and lets go within a word, so
// that a quieter syllable or word is raised nearly to the loud ones' level. Slow next to the
// band's own envelope, its gain keeps its products within a few tens of hertz of each
// component, where the band's spectrum stays as it was.
constexpr double kAttackSeconds = 0.060;
constexpr double kReleaseSeconds = 0.500;
constexpr double kLoudAttackSeconds = 0.020;
constexpr double kLoudReleaseSeconds = 0.500;
// The level control looks this far ahead (the input waits while the followers see it): an
// onset meets a gain that has already come down for it, and is not driven into the limiter.
constexpr double kAheadSeconds = 0.080;
// The limiter's look-ahead, as its averaging, in cycles of the band's half-width: its gain moves
// no faster than the band's own envelope can (5 ms for the narrow band at factor 3).
constexpr double kWindowCycles = 2;
constexpr double kStopDb = 60;

float follower_step(double rate, double seconds) {
  return static_cast<float>(1 - std::exp(-1 / (rate * seconds)));
}

// A Kaiser-windowed low-pass passing band Hz and stopping stop Hz on, gain 1 at 0 Hz.
std::vector<float> low_pass(double rate, double band, double stop) {
  const auto df = static_cast<float>((stop - band) / rate);
  unsigned n = estimate_req_filter_len(df, static_cast<float>(kStopDb)) | 1u;
  std::vector<float> taps(n);
  liquid_firdes_kaiser(n, static_cast<float>((band + stop) / 2 / rate), static_cast<float>(kStopDb),
                       0, taps.data());
  float sum = 0;
  for (float tap : taps) sum += tap;
  for (float& tap : taps) tap /= sum;
  return taps;
}

}  // namespace

SpeechProcessor::Limiter::Limiter(size_t window, float ceiling)
    : ceiling_(ceiling),
      delayed_(window),
      needed_(window, 1.0f),
      least_(window, 1.0f),
      least_sum_(static_cast<double>(window)) {}

SpeechProcessor::PeakEstimator::PeakEstimator() : history_(2 * kSpan) {
  const float beta = kaiser_beta_As(kStopDb);
  for (double fraction : {0.25, 0.5, 0.75}) {
    // Tap k meets sample k - kPeakReach + 1 from the interval's first sample.
    std::vector<float> taps(kSpan);
    for (size_t k = 0; k < kSpan; ++k) {
      const double t = static_cast<double>(k) - (kPeakReach - 1) - fraction;
      taps[k] = sincf(static_cast<float>(t)) * liquid_kaiser(static_cast<unsigned>(k), kSpan, beta);
    }
    taps_.push_back(std::move(taps));
  }
}

SpeechProcessor::PeakEstimator::Peaked SpeechProcessor::PeakEstimator::process(
    std::complex<float> x) {
  history_[newest_] = history_[newest_ + kSpan] = x;
  if (++newest_ == kSpan) newest_ = 0;
  const std::complex<float>* window = &history_[newest_];  // oldest first, x last
  // The interval from the sample kPeakReach before x to the next one.
  const std::complex<float> sample = window[kPeakReach - 1];
  float after = std::max(std::abs(sample), std::abs(window[kPeakReach]));
  for (const std::vector<float>& taps : taps_) {
    std::complex<float> point;
    for (size_t k = 0; k < kSpan; ++k) point += taps[k] * window[k];
    after = std::max(after, std::abs(point));
  }
  const float peak = std::max(previous_, after);
  previous_ = after;
  return {sample, peak};
}

std::complex<float> SpeechProcessor::Limiter::process(std::complex<float> x, float peak) {
  const size_t window = delayed_.size();
  // x takes the place of the oldest sample held, with the gain it needs.
  delayed_[at_] = x;
  needed_[at_] = peak > ceiling_ ? ceiling_ / peak : 1.0f;
  // The least gain over the last window samples, which is the look-ahead of the sample
  // window - 1 before x; the last window of these least gains are averaged for that sample,
  // and each of them covers it.
  const float least = *std::min_element(needed_.begin(), needed_.end());
  least_sum_ += least - least_[at_];
  least_[at_] = least;
  if (++at_ == window) at_ = 0;
  return delayed_[at_] * static_cast<float>(least_sum_ / static_cast<double>(window));
}

SpeechProcessor::SpeechProcessor(double rate, double band_hz, double amount_db, float ceiling)
    : attack_(follower_step(rate, kAttackSeconds)),
      release_(follower_step(rate, kReleaseSeconds)),
      loud_attack_(follower_step(rate, kLoudAttackSeconds)),
      loud_release_(follower_step(rate, kLoudReleaseSeconds)),
      amount_db_(amount_db),
      ceiling_(ceiling),
      ahead_(std::max<size_t>(1, static_cast<size_t>(std::lround(rate * kAheadSeconds)))),
      window_(
          std::max<size_t>(2, static_cast<size_t>(std::lround(rate * kWindowCycles / band_hz)))),
      first_(window_, ceiling),
      second_(window_, ceiling),
      taps_(low_pass(rate, band_hz, std::min(1.2 * band_hz, rate / 2))) {
  std::reverse(taps_.begin(), taps_.end());
  history_.assign(2 * taps_.size(), {});
}

std::complex<float> SpeechProcessor::process(std::complex<float> x) {
  // The syllable's power and the talker's loud level, both in dB below the ceiling.
  const float power = std::norm(x);
  envelope_ += (power > envelope_ ? attack_ : release_) * (power - envelope_);
  loud_ += (envelope_ > loud_ ? loud_attack_ : loud_release_) * (envelope_ - loud_);
  double gain_db = 0;
  if (envelope_ > 0) {
    const double full = double{ceiling_} * ceiling_;
    const double level = 10 * std::log10(envelope_ / full);
    const double loud = 10 * std::log10(loud_ / full);
    // The loud syllables of the last half second brought to the level the amount asks for,
    // the quieter ones among them by the same gain; nothing near the noise floor is lifted.
    const double makeup = std::min(kMaxMakeupDb, kCleanLoudDb + amount_db_ - loud);
    gain_db = std::min(makeup, std::max(0.0, level - kNoiseFloorDb));
  }
  // The gain meets the sample that came in kAheadSeconds before this one.
  const std::complex<float> held = ahead_[ahead_at_];
  ahead_[ahead_at_] = x;
  if (++ahead_at_ == ahead_.size()) ahead_at_ = 0;
  const auto compressed =
      first_peaks_.process(held * static_cast<float>(std::pow(10.0, gain_db / 20)));
  std::complex<float> y = first_.process(compressed.sample, compressed.peak);

  const size_t n = taps_.size();
  history_[newest_] = history_[newest_ + n] = y;
  if (++newest_ == n) newest_ = 0;
  // The window: the oldest of the last n samples first.
  const std::complex<float>* window = &history_[newest_];
  std::complex<float> sum;
  for (size_t k = 0; k < n; ++k) sum += taps_[k] * window[k];
  const auto filtered = second_peaks_.process(sum);
  return second_.process(filtered.sample, filtered.peak);
}

}  // namespace sndtools
