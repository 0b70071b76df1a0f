// Duration, power band, peak level and spectrogram similarity of sounds.
#include "measures.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "measure_error.h"
#include "spectrum.h"

namespace measure {
namespace {

constexpr int kBandFftSize = 1024;
constexpr double kSpectrogramRangeDb = 60.0;

// Frame size for spectrograms: the power of two nearest 256 samples at 11025 Hz.
int spectrogramSize(int rate) {
  const double exact = 256.0 * rate / 11025.0;
  const int log2 = std::clamp(static_cast<int>(std::lround(std::log2(exact))), 4, 16);
  return 1 << log2;
}

// Frequency at which the running sum of the spectrum reaches `target`; bin k spans
// (k - 1/2) to (k + 1/2) bin widths, clipped to 0..rate/2, with its power spread evenly.
double crossing(const std::vector<double>& power, double binHz, double target) {
  double sum = 0.0;
  const size_t last = power.size() - 1;
  for (size_t k = 0; k <= last; ++k) {
    const double lo = k == 0 ? 0.0 : (static_cast<double>(k) - 0.5) * binHz;
    const double hi =
        k == last ? static_cast<double>(last) * binHz : (static_cast<double>(k) + 0.5) * binHz;
    if (power[k] > 0.0 && sum + power[k] >= target) {
      return lo + (hi - lo) * std::clamp((target - sum) / power[k], 0.0, 1.0);
    }
    sum += power[k];
  }
  return static_cast<double>(last) * binHz;
}

// Pearson correlation of the reference frames t with the test frames t + lag over their
// overlap, every bin of a frame counting as one pair.
double correlationAt(const Spectrogram& ref, const Spectrogram& test, int lag) {
  const int first = std::max(0, -lag);
  const int end = std::min(ref.frames, test.frames - lag);
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  for (int t = first; t < end; ++t) {
    for (int b = 0; b < ref.bins; ++b) {
      const double a = ref.at(t, b), v = test.at(t + lag, b);
      sa += a;
      sb += v;
      saa += a * a;
      sbb += v * v;
      sab += a * v;
    }
  }
  const double n = static_cast<double>(end - first) * ref.bins;
  const double cov = sab - sa * sb / n;
  const double va = saa - sa * sa / n, vb = sbb - sb * sb / n;
  if (va <= 0.0 || vb <= 0.0) return 0.0;
  return cov / std::sqrt(va * vb);
}

}  // namespace

double durationSeconds(const Sound& sound) {
  return sound.rate > 0 ? static_cast<double>(sound.samples.size()) / sound.rate : 0.0;
}

std::optional<Band> powerBand(const std::vector<float>& x, int rate, double fraction) {
  if (rate <= 0 || !(fraction > 0.0 && fraction < 1.0)) {
    throw MeasureError("power band: rate or fraction out of range");
  }
  const std::vector<double> power = powerSpectrum(x, kBandFftSize);
  double total = 0.0;
  for (double p : power) total += p;
  if (!(total > 0.0)) return std::nullopt;
  const double binHz = static_cast<double>(rate) / kBandFftSize;
  const double cut = (1.0 - fraction) / 2.0 * total;
  return Band{crossing(power, binHz, cut), crossing(power, binHz, total - cut)};
}

double peakDbfs(const std::vector<float>& x) {
  float peak = 0.0f;
  for (float v : x) peak = std::max(peak, std::fabs(v));
  if (peak == 0.0f) return -std::numeric_limits<double>::infinity();
  return 20.0 * std::log10(static_cast<double>(peak));
}

Similarity similarity(const Sound& reference, const Sound& test, double maxDelaySeconds) {
  if (reference.rate != test.rate) {
    throw MeasureError("similarity needs both sounds at one rate, not " +
                       std::to_string(reference.rate) + " and " + std::to_string(test.rate) +
                       " Hz");
  }
  if (reference.rate < 2 * static_cast<int>(kVoiceHiHz) || maxDelaySeconds < 0.0) {
    throw MeasureError("similarity needs a rate of at least 5000 Hz and a delay range >= 0");
  }
  const int size = spectrogramSize(reference.rate);
  const Spectrogram ref = logSpectrogram(reference.samples, reference.rate, kVoiceLoHz, kVoiceHiHz,
                                         size, kSpectrogramRangeDb);
  const Spectrogram tst =
      logSpectrogram(test.samples, test.rate, kVoiceLoHz, kVoiceHiHz, size, kSpectrogramRangeDb);
  if (ref.frames == 0 || tst.frames == 0) throw MeasureError("similarity of an empty sound");

  const int minOverlap = std::max(1, std::min(ref.frames, tst.frames) / 2);
  const int reach = static_cast<int>(std::ceil(maxDelaySeconds * reference.rate / ref.hop)) +
                    std::abs(tst.frames - ref.frames);
  const int lagLo = std::max(-reach, minOverlap - ref.frames);
  const int lagHi = std::min(reach, tst.frames - minOverlap);

  Similarity best{-2.0, 0.0};
  for (int lag = lagLo; lag <= lagHi; ++lag) {
    const double r = correlationAt(ref, tst, lag);
    if (r > best.correlation) {
      best = {r, static_cast<double>(lag) * ref.hop / reference.rate};
    }
  }
  return best;
}

}  // namespace measure
