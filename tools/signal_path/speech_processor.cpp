// The speech processor: the envelope followers and the level control, the peak estimates, the
// two look-ahead limiters and the band's low-pass between them.
#include "signal_path/speech_processor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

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
// The equaliser's averages take in about this many seconds of speech; its bands' pieces cross
// over within about two bands' width; its spectra resolve about this many bins per band, with
// a window whose leakage stays far under the weak part of a band; its gains go no lower than
// this, and are refined this many steps at each block.
constexpr double kEqualiserSeconds = 3;
constexpr double kPieceCrossoverBands = 2;
constexpr double kBinsPerBand = 8;
constexpr double kLeastGainDb = -30;
// A band whose share of the reference's power is this far below an even share is weak: only
// there do the limiter's products stand out, and only there is the gain lowered; elsewhere it
// stays 1, so that the processor's average power and what it gains are as they were.
constexpr double kWeakBandDb = 10;
constexpr int kSteps = 3;
constexpr double kShapeBeta = 10;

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

// The taps of an ideal complex band-pass from lo to hi cycles a sample, windowed by window
// (odd length), centred, in the order of the samples they meet: oldest first, so the impulse
// response reversed.
std::vector<std::complex<float>> band_pass(double lo, double hi, const std::vector<float>& window) {
  const size_t n = window.size();
  const double centre = static_cast<double>(n - 1) / 2;
  std::vector<std::complex<float>> taps(n);
  for (size_t k = 0; k < n; ++k) {
    const double t = centre - static_cast<double>(k);
    std::complex<double> h = hi - lo;
    if (t != 0) {
      const double two_pi_t = 2 * std::numbers::pi * t;
      h = (std::polar(1.0, two_pi_t * hi) - std::polar(1.0, two_pi_t * lo)) /
          std::complex<double>(0, two_pi_t);
    }
    taps[k] = std::complex<float>(h * static_cast<double>(window[k]));
  }
  return taps;
}

}  // namespace

SpeechProcessor::Equaliser::Equaliser(double rate, double band_hz, float floor)
    : width_(2 * band_hz / kBands / rate),
      length_(estimate_req_filter_len(static_cast<float>(kPieceCrossoverBands * width_),
                                      static_cast<float>(kStopDb)) |
              1u),
      fft_([&] {
        // Fine enough for kBinsPerBand bins a band, and long enough for the taps.
        size_t size = 16;
        while (static_cast<double>(size) * width_ < kBinsPerBand || size < length_) size *= 2;
        return size;
      }()),
      shape_(fft_.size()),
      bin_band_(fft_.size(), kBands),
      block_(fft_.size()),
      reference_block_(fft_.size()),
      power_(fft_.size()),
      reference_power_(kBands),
      gains_(kBands, 1.0),
      scratch_(kBands),
      floor_(floor) {
  const double edge = band_hz / rate;
  // A Kaiser window long enough for the pieces to cross over within kPieceCrossoverBands.
  const float beta = kaiser_beta_As(static_cast<float>(kStopDb));
  std::vector<float> window(length_);
  for (size_t k = 0; k < length_; ++k) {
    window[k] = liquid_kaiser(static_cast<unsigned>(k), static_cast<unsigned>(length_), beta);
  }
  // The bands, and beyond them on either side a piece on to half the rate, so that the pieces
  // add up to the window's middle tap alone: an impulse.
  pieces_.push_back(band_pass(-0.5, -edge, window));
  for (size_t b = 0; b < kBands; ++b) {
    const double lo = -edge + static_cast<double>(b) * width_;
    pieces_.push_back(band_pass(lo, lo + width_, window));
  }
  pieces_.push_back(band_pass(edge, 0.5, window));
  taps_.assign(length_, {});
  history_.assign(2 * length_, {});
  const size_t size = fft_.size();
  for (size_t k = 0; k < size; ++k) {
    shape_[k] = liquid_kaiser(static_cast<unsigned>(k), static_cast<unsigned>(size),
                              static_cast<float>(kShapeBeta));
    // Bin k is at k / size cycles a sample, the upper half of the bins below 0 Hz.
    const double f = static_cast<double>(k) / static_cast<double>(size) - (2 * k >= size ? 1 : 0);
    // The outer bands take in the low-pass's transition up to its stop edge, where the
    // limiter's products reach past the band too.
    if (f >= -kStopMargin * edge && f < kStopMargin * edge) {
      bin_band_[k] = static_cast<size_t>(
          std::clamp((f + edge) / width_, 0.0, static_cast<double>(kBands - 1)));
    }
  }
  forget_ = static_cast<double>(size) / (rate * kEqualiserSeconds);
  set_taps();
}

void SpeechProcessor::Equaliser::set_taps() {
  // Beyond the band the outer bands' gains.
  const auto below = static_cast<float>(gains_.front());
  const auto above = static_cast<float>(gains_.back());
  for (size_t k = 0; k < length_; ++k) {
    std::complex<float> tap = below * pieces_.front()[k] + above * pieces_.back()[k];
    for (size_t b = 0; b < kBands; ++b) tap += static_cast<float>(gains_[b]) * pieces_[b + 1][k];
    taps_[k] = tap;
  }
}

void SpeechProcessor::Equaliser::update() {
  double total = 0, reference_total = 0;
  for (size_t k = 0; k < power_.size(); ++k) {
    if (bin_band_[k] < kBands) total += power_[k];
  }
  for (double p : reference_power_) reference_total += p;
  if (total <= 0 || reference_total <= 0) return;
  const double least = std::pow(10.0, kLeastGainDb / 20);
  const double weak = std::pow(10.0, -kWeakBandDb / 10);
  // The gains are refined a few steps from where they were: each step takes the power the
  // filter as it is leaves in each band (its response over the band's bins, which the pieces'
  // crossovers smooth, times the signal's average spectrum) and moves a weak band's gain by
  // the ratio to the power wanted: the band's share of the reference, of the same whole.
  for (int step = 0; step < kSteps; ++step) {
    std::vector<std::complex<float>>& in = fft_.in();
    std::fill(in.begin(), in.end(), std::complex<float>());
    std::copy(taps_.begin(), taps_.end(), in.begin());
    fft_.run();
    std::vector<double>& left = scratch_;
    std::fill(left.begin(), left.end(), 0.0);
    const size_t size = power_.size();
    for (size_t k = 0; k < size; ++k) {
      // The taps are in the order of the samples they meet, so their transform at bin k is the
      // response at -k.
      if (bin_band_[k] < kBands)
        left[bin_band_[k]] += std::norm(fft_.out()[(size - k) % size]) * power_[k];
    }
    for (size_t b = 0; b < kBands; ++b) {
      const double share = reference_power_[b] / reference_total;
      if (share * kBands >= weak) {
        gains_[b] = 1;
        continue;
      }
      const double wanted = share * total;
      const double ratio = left[b] > 0 ? std::sqrt(wanted / left[b]) : 1.0;
      gains_[b] = std::clamp(gains_[b] * ratio, least, 1.0);
    }
    set_taps();
  }
}

std::complex<float> SpeechProcessor::Equaliser::process(std::complex<float> x,
                                                        std::complex<float> reference) {
  block_[filled_] = x;
  reference_block_[filled_] = reference;
  if (++filled_ == block_.size()) {
    filled_ = 0;
    double mean = 0;
    for (const std::complex<float>& z : reference_block_) mean += std::norm(z);
    mean /= static_cast<double>(reference_block_.size());
    // A block of the reference that is a pause counts not.
    if (mean > floor_) {
      ++blocks_;
      // A plain mean at first, then an exponential average.
      const double weight = std::max(forget_, 1.0 / static_cast<double>(blocks_));
      std::vector<std::complex<float>>& in = fft_.in();
      for (size_t k = 0; k < in.size(); ++k) in[k] = reference_block_[k] * shape_[k];
      fft_.run();
      std::vector<double>& bands = scratch_;
      std::fill(bands.begin(), bands.end(), 0.0);
      for (size_t k = 0; k < in.size(); ++k) {
        if (bin_band_[k] < kBands) bands[bin_band_[k]] += std::norm(fft_.out()[k]);
      }
      for (size_t b = 0; b < kBands; ++b) {
        reference_power_[b] += weight * (bands[b] - reference_power_[b]);
      }
      for (size_t k = 0; k < in.size(); ++k) in[k] = block_[k] * shape_[k];
      fft_.run();
      for (size_t k = 0; k < in.size(); ++k) {
        power_[k] += weight * (std::norm(fft_.out()[k]) - power_[k]);
      }
      previous_taps_ = taps_;
      update();
      fading_ = true;
    } else {
      fading_ = false;
    }
  }
  history_[newest_] = history_[newest_ + length_] = x;
  if (++newest_ == length_) newest_ = 0;
  const std::complex<float>* window = &history_[newest_];
  std::complex<float> sum;
  for (size_t k = 0; k < length_; ++k) sum += taps_[k] * window[k];
  if (!fading_) return sum;
  // Over the block after new gains the output fades from the old taps to the new ones, so that
  // the filter changes smoothly, not by a step that would spread the band.
  std::complex<float> before;
  for (size_t k = 0; k < length_; ++k) before += previous_taps_[k] * window[k];
  const float into = static_cast<float>(filled_ + 1) / static_cast<float>(block_.size());
  return before + into * (sum - before);
}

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
      taps_(low_pass(rate, band_hz, std::min(1.2 * band_hz, rate / 2))),
      equaliser_(
          rate, band_hz,
          static_cast<float>(double{ceiling} * ceiling * std::pow(10.0, kNoiseFloorDb / 10))) {
  std::reverse(taps_.begin(), taps_.end());
  history_.assign(2 * taps_.size(), {});
  input_.assign(ahead_.size() + window_ - 1 + kPeakReach + (taps_.size() - 1) / 2, {});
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
  const std::complex<float> reference = input_[input_at_];
  input_[input_at_] = x;
  if (++input_at_ == input_.size()) input_at_ = 0;
  const auto filtered = second_peaks_.process(equaliser_.process(sum, reference));
  return second_.process(filtered.sample, filtered.peak);
}

}  // namespace sndtools
