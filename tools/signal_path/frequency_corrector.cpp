// Automatic frequency correction: estimates confirmed, then followed by a slow shift.
#include "signal_path/frequency_corrector.h"

#include <algorithm>
#include <cmath>

#include "signal_path/band_filter.h"

namespace sndtools {

FrequencyCorrector::FrequencyCorrector(int rate, int dec, double fc)
    : FrequencyCorrector(rate, dec, fc, band_filter(rate, dec)) {}

FrequencyCorrector::FrequencyCorrector(const Downconverter& down)
    : FrequencyCorrector(down.rate(), down.dec(), down.fc(), down.low_pass()) {}

FrequencyCorrector::FrequencyCorrector(int rate, int dec, double fc, const std::vector<float>& taps)
    : estimator_(rate, dec, fc, taps),
      piece_(std::max<size_t>(1, static_cast<size_t>(rate) / 100)),
      piece_seconds_(static_cast<double>(piece_) / rate) {}

void FrequencyCorrector::confirm(std::optional<double> estimate) {
  if (!estimate) {
    if (locked_) agreeing_ = 0;
    return;
  }
  std::copy_backward(recent_, recent_ + kConfirmations - 1, recent_ + kConfirmations);
  std::copy_backward(recent_at_, recent_at_ + kConfirmations - 1, recent_at_ + kConfirmations);
  recent_[0] = *estimate;
  recent_at_[0] = estimator_.seconds();
  agreeing_ = std::min(agreeing_ + 1, kConfirmations);
  if (agreeing_ < kConfirmations) return;
  // The oldest no longer than kConfirmSeconds before the newest: estimates further apart
  // see different speech in the spectrum, and confirm nothing.
  if (recent_at_[0] - recent_at_[kConfirmations - 1] > kConfirmSeconds) return;
  const auto [low, high] = std::minmax_element(recent_, recent_ + kConfirmations);
  if (*high - *low > (estimator_.weak() ? kWeakAgreeHz : kAgreeHz)) return;
  double mean = 0;
  for (double value : recent_) mean += value / kConfirmations;
  // From 0 Hz on, too: a band found within kHoldHz of its centre is left exactly where it is.
  // A weak band's estimates wander more: they move the band only once further off.
  const double hold = estimator_.weak() ? kWeakHoldHz : kHoldHz;
  if (std::abs(mean - aim_hz_) > hold) aim_hz_ = mean;
  locked_ = true;
}

size_t FrequencyCorrector::process(Downconverter& down, const float* in, size_t n, Sample* out) {
  size_t written = 0;
  for (size_t at = 0; at < n; at += piece_) {
    const size_t count = std::min(piece_, n - at);
    if (estimator_.take(in + at, count)) confirm(estimator_.estimate());
    // A first-order approach to the aim, its speed limited.
    const double gap = aim_hz_ - shift_hz_;
    const double most = kMaxSlewHz * piece_seconds_;
    double step = std::clamp(gap * piece_seconds_ / kSettleSeconds, -most, most);
    if (std::abs(gap) < 0.01) step = gap;
    if (step != 0) {
      shift_hz_ += step;
      down.set_shift(shift_hz_);
    }
    written += down.process(in + at, count, out + written);
  }
  return written;
}

}  // namespace sndtools
