// The speech processor over a real sound's analytic signal within a band.
#include "band_processing.h"

#include <cmath>
#include <complex>
#include <numbers>

#include "analysis/analytic_signal.h"
#include "base/tool_error.h"
#include "signal_path/speech_processor.h"

namespace processor {

std::vector<float> process(const std::vector<float>& x, int rate, Band band, double amount_db) {
  const double middle = (band.lo_hz + band.hi_hz) / 2;
  const double half = (band.hi_hz - band.lo_hz) / 2;
  // The processor's low-pass stops from 1.2 times the half-width: that has to fit below half
  // the rate.
  if (band.hi_hz + 0.2 * half >= rate / 2.0) {
    throw sndtools::usage_error("--band up to " + std::to_string(static_cast<int>(band.hi_hz)) +
                                " Hz is stopped only beyond half the file's rate of " +
                                std::to_string(rate) + " Hz");
  }
  const std::vector<std::complex<float>> z = analysis::analyticSignal(x, rate);
  sndtools::SpeechProcessor processor(rate, half, amount_db, kCeiling);
  const size_t delay = processor.delay();
  const double step = 2 * std::numbers::pi * middle / rate;
  std::vector<float> out(x.size());
  // Sample k goes in at k and comes out at k + delay; zeros after the end push the last ones
  // out. The phase is taken afresh for each sample, so that it holds over any length.
  for (size_t k = 0; k < x.size() + delay; ++k) {
    std::complex<float> in;
    if (k < x.size()) {
      in = z[k] * std::polar(1.0f, static_cast<float>(-std::fmod(step * k, 2 * std::numbers::pi)));
    }
    const std::complex<float> y = processor.process(in);
    if (k < delay) continue;
    const size_t at = k - delay;
    const auto phase = static_cast<float>(std::fmod(step * at, 2 * std::numbers::pi));
    out[at] = (y * std::polar(1.0f, phase)).real();
  }
  return out;
}

}  // namespace processor
