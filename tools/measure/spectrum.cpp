// Averaged power spectra and log-power spectrograms over the analysis library's FFT.
#include "spectrum.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <string>

#include "analysis/fft.h"
#include "measure_error.h"

namespace measure {
namespace {

// Power spectra of Hann-windowed frames of a fixed size, over the analysis library's FFT.
class FramePower {
 public:
  // The size is checked before the transform is built, and the window then takes its length from
  // the finished transform.
  explicit FramePower(int size) : fft_(checkedSize(size)), window_(fft_.size()) {
    for (int i = 0; i < size; ++i) {
      // The half-sample offset makes the window symmetric with no zero weight at either end: for
      // size 16 the outermost weights are sin²(pi/32), about 0.0096.
      const double s = std::sin(std::numbers::pi * (i + 0.5) / size);
      window_[static_cast<size_t>(i)] = static_cast<float>(s * s);
    }
  }

  // Transforms the Hann-windowed frame of x starting at `start` (zero beyond its end) and
  // adds each bin's power |X_k|^2 for k = 0..size/2 to `power`, or stores it when `add`
  // is false.
  void framePower(const std::vector<float>& x, size_t start, double* power, bool add) {
    // This is the transform's own input buffer; every element is rewritten on each call, so
    // nothing carries over between frames.
    std::vector<std::complex<float>>& in = fft_.in();
    for (size_t i = 0; i < in.size(); ++i) {
      const float v = start + i < x.size() ? x[start + i] : 0.0f;
      in[i] = std::complex<float>(v * window_[i], 0.0f);
    }
    fft_.run();
    for (size_t k = 0; k <= in.size() / 2; ++k) {
      const double p = std::norm(std::complex<double>(fft_.out()[k]));
      power[k] = add ? power[k] + p : p;
    }
  }

 private:
  static size_t checkedSize(int size) {
    // A power of two shares no bit with its predecessor: 64 & 63 is 0, while 48 & 47 is 32.
    if (size < 16 || size > 65536 || (size & (size - 1)) != 0) {
      throw MeasureError("FFT size " + std::to_string(size) + " is not a power of two 16..65536");
    }
    return static_cast<size_t>(size);
  }

  // Must stay declared before window_, whose initialiser reads its size.
  analysis::Fft fft_;
  std::vector<float> window_;
};

}  // namespace

std::vector<double> powerSpectrum(const std::vector<float>& x, int size) {
  FramePower spectra(size);
  std::vector<double> power(static_cast<size_t>(size / 2 + 1), 0.0);
  if (x.empty()) return power;
  const size_t hop = static_cast<size_t>(size / 2);
  size_t frames = 0;
  // The first frame is taken even if x is too short to fill it; later ones must fit whole. With
  // size 1024 and 2000 samples, frames start at 0 and 512, and the last 464 samples are not used.
  for (size_t start = 0; frames == 0 || start + static_cast<size_t>(size) <= x.size();
       start += hop) {
    spectra.framePower(x, start, power.data(), true);
    ++frames;
  }
  for (double& p : power) p /= static_cast<double>(frames);
  return power;
}

Spectrogram logSpectrogram(const std::vector<float>& x, int rate, double loHz, double hiHz,
                           int size, double rangeDb) {
  if (rate <= 0 || loHz < 0.0 || hiHz <= loHz || 2.0 * hiHz > rate || rangeDb <= 0.0) {
    throw MeasureError("spectrogram band out of range");
  }
  FramePower spectra(size);
  Spectrogram s;
  s.size = size;
  s.hop = size / 4;
  // Rounding inward keeps only bins inside the band: 400..2500 Hz at 11025 Hz with size 256 gives
  // 9.29 to 58.05, so bins 10..58, 49 in all.
  s.firstBin = static_cast<int>(std::ceil(loHz * size / rate));
  s.bins = static_cast<int>(std::floor(hiHz * size / rate)) - s.firstBin + 1;
  s.frames = x.size() < static_cast<size_t>(size)
                 ? (x.empty() ? 0 : 1)
                 : static_cast<int>((x.size() - static_cast<size_t>(size)) / s.hop) + 1;
  s.db.resize(static_cast<size_t>(s.frames) * static_cast<size_t>(s.bins));

  std::vector<double> power(static_cast<size_t>(size / 2 + 1));
  double loudest = -1e300;
  for (int f = 0; f < s.frames; ++f) {
    spectra.framePower(x, static_cast<size_t>(f) * static_cast<size_t>(s.hop), power.data(), false);
    for (int b = 0; b < s.bins; ++b) {
      // The small addend keeps the logarithm finite: a bin without power reads -300 dB.
      const double db = 10.0 * std::log10(power[static_cast<size_t>(s.firstBin + b)] + 1e-30);
      s.db[static_cast<size_t>(f * s.bins + b)] = db;
      loudest = std::max(loudest, db);
    }
  }
  // Needs its own pass, since the loudest cell is known only after the last frame.
  for (double& db : s.db) db = std::max(db, loudest - rangeDb);
  return s;
}

}  // namespace measure
