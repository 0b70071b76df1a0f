// The speech processor: envelope follower and gain curve, the two look-ahead limiters and the
// band's low-pass between them.
#include "signal_path/speech_processor.h"

#include <algorithm>
#include <cmath>

#include "signal_path/liquid.h"

namespace sndtools {
namespace {

constexpr double kAttackSeconds = 0.005;   // the envelope rises with a syllable's onset
constexpr double kReleaseSeconds = 0.150;  // and falls over about a syllable's length
constexpr double kWindowSeconds = 0.006;   // the limiter's look-ahead, as its averaging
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

std::complex<float> SpeechProcessor::Limiter::process(std::complex<float> x) {
  const size_t window = delayed_.size();
  // x takes the place of the oldest sample held, with the gain it needs.
  delayed_[at_] = x;
  const float magnitude = std::abs(x);
  needed_[at_] = magnitude > ceiling_ ? ceiling_ / magnitude : 1.0f;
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
      amount_db_(amount_db),
      ceiling_(ceiling),
      window_(std::max<size_t>(2, static_cast<size_t>(std::lround(rate * kWindowSeconds)))),
      first_(window_, ceiling),
      second_(window_, ceiling),
      taps_(low_pass(rate, band_hz, std::min(1.2 * band_hz, rate / 2))) {
  std::reverse(taps_.begin(), taps_.end());
  history_.assign(2 * taps_.size(), {});
}

std::complex<float> SpeechProcessor::process(std::complex<float> x) {
  const float magnitude = std::abs(x);
  envelope_ += (magnitude > envelope_ ? attack_ : release_) * (magnitude - envelope_);
  double gain_db = 0;
  if (envelope_ > 0) {
    const double level = 20 * std::log10(envelope_ / ceiling_);
    gain_db = std::min({amount_db_, kTargetDb - level, std::max(0.0, level - kNoiseFloorDb)});
  }
  std::complex<float> y = first_.process(x * static_cast<float>(std::pow(10.0, gain_db / 20)));

  const size_t n = taps_.size();
  history_[newest_] = history_[newest_ + n] = y;
  if (++newest_ == n) newest_ = 0;
  // The window: the oldest of the last n samples first.
  const std::complex<float>* window = &history_[newest_];
  std::complex<float> sum;
  for (size_t k = 0; k < n; ++k) sum += taps_[k] * window[k];
  return second_.process(sum);
}

}  // namespace sndtools
