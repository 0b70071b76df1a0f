// STOI and ESTOI: resampling to 10 kHz, delay and level alignment, silent-frame removal,
// one-third-octave band envelopes and the segment figures, over the analysis library's FFT and
// resampler.
#include "stoi.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <string>

#include "analysis/fft.h"
#include "analysis/resampler.h"
#include "measure_error.h"

namespace measure {
namespace {

// Guards the divisions by norms as the reference method does: a zero vector stays zero.
constexpr double kEps = std::numeric_limits<double>::epsilon();

// The reference method's Hann window of 256 samples, without the zero end points.
const std::vector<double>& frameWindow() {
  static const std::vector<double> window = [] {
    std::vector<double> w(kStoiFrame);
    for (int i = 0; i < kStoiFrame; ++i) {
      w[static_cast<size_t>(i)] =
          0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (i + 1) / (kStoiFrame + 1));
    }
    return w;
  }();
  return window;
}

// Number of frames starting every hop samples that end before the last sample of n.
size_t frameCount(size_t n) {
  return n > static_cast<size_t>(kStoiFrame) ? (n - kStoiFrame - 1) / kStoiHop + 1 : 0;
}

// First bin of each band and one past the last of the highest: the bin nearest to each edge
// frequency (the lower one on a tie).
struct BandBins {
  int first[kStoiBands + 1];
};

const BandBins& bandBins() {
  static const BandBins bins = [] {
    const auto nearest = [](double hz) {
      int best = 0;
      const double binHz = static_cast<double>(kStoiRate) / kStoiFftSize;
      for (int k = 1; k <= kStoiFftSize / 2; ++k) {
        if (std::fabs(k * binHz - hz) < std::fabs(best * binHz - hz)) best = k;
      }
      return best;
    };
    BandBins b{};
    for (int k = 0; k < kStoiBands; ++k) {
      b.first[k] = nearest(150.0 * std::pow(2.0, (2.0 * k - 1.0) / 6.0));
    }
    b.first[kStoiBands] = nearest(150.0 * std::pow(2.0, (2.0 * kStoiBands - 1.0) / 6.0));
    return b;
  }();
  return bins;
}

// Subtracts the mean of n values spaced `stride` apart and scales them to unit norm.
void normalise(double* v, int n, int stride) {
  double mean = 0.0;
  for (int i = 0; i < n; ++i) mean += v[i * stride];
  mean /= n;
  double norm = 0.0;
  for (int i = 0; i < n; ++i) {
    v[i * stride] -= mean;
    norm += v[i * stride] * v[i * stride];
  }
  const double scale = 1.0 / (std::sqrt(norm) + kEps);
  for (int i = 0; i < n; ++i) v[i * stride] *= scale;
}

void checkSameShape(const Envelopes& clean, const Envelopes& test) {
  if (clean.bands != test.bands || clean.frames != test.frames || clean.bands <= 0 ||
      clean.frames <= 0 ||
      clean.values.size() != static_cast<size_t>(clean.bands) * static_cast<size_t>(clean.frames) ||
      test.values.size() != clean.values.size()) {
    throw MeasureError("intelligibility segments of different or empty shapes");
  }
}

}  // namespace

Alignment align(const std::vector<float>& clean, const std::vector<float>& test, int64_t maxDelay) {
  if (clean.empty() || test.empty() || maxDelay < 0) {
    throw MeasureError("alignment of an empty sound or over a negative delay range");
  }
  const int64_t lenX = static_cast<int64_t>(clean.size()), lenY = static_cast<int64_t>(test.size());
  const int64_t minOverlap = std::max(int64_t{1}, std::min(lenX, lenY) / 2);
  const int64_t reach = maxDelay + std::abs(lenY - lenX);
  const int64_t lagLo = std::max(-reach, minOverlap - lenX);
  const int64_t lagHi = std::min(reach, lenY - minOverlap);
  // A circular correlation of this size holds every lag in range without wrapping.
  const int64_t span = std::max(-lagLo, lagHi);
  size_t size = 1;
  while (size < static_cast<size_t>(std::max(lenX, lenY) + span)) size <<= 1;

  // Both real signals in one transform, the clean as the real part and the test as the
  // imaginary part: X_k = (Z_k + Z*_{-k}) / 2 and Y_k = (Z_k - Z*_{-k}) / 2j.
  analysis::Fft forward(size);
  std::fill(forward.in().begin(), forward.in().end(), std::complex<float>());
  for (size_t i = 0; i < clean.size(); ++i) forward.in()[i].real(clean[i]);
  for (size_t i = 0; i < test.size(); ++i) forward.in()[i].imag(test[i]);
  forward.run();

  // r(d) = sum over n of x[n] y_a[n + d], y_a the analytic test signal, has the transform
  // conj(X_k) 2 Y_k on positive frequencies and nothing elsewhere (DC dropped, so that an
  // offset does not favour the longest overlap); |r| is the correlation's envelope, which
  // peaks where the test best matches the clean up to a phase shift. The inverse transform
  // is the forward one of the conjugate, conjugated, which saves making a second plan (the
  // magnitude does not need the last conjugation).
  std::vector<std::complex<float>> cross(size / 2 + 1);
  const auto& z = forward.out();
  for (size_t k = 1; k <= size / 2; ++k) {
    const std::complex<double> zk(z[k]), zc = std::conj(std::complex<double>(z[size - k]));
    const std::complex<double> xk = 0.5 * (zk + zc), yk = (zk - zc) / std::complex<double>(0, 2);
    const double weight = k == size / 2 ? 1.0 : 2.0;
    cross[k] = std::complex<float>(std::conj(weight * std::conj(xk) * yk));
  }
  std::fill(forward.in().begin(), forward.in().end(), std::complex<float>());
  std::copy(cross.begin(), cross.end(), forward.in().begin());
  forward.run();

  const auto& r = forward.out();
  const auto at = [&](int64_t lag) {
    return std::abs(r[static_cast<size_t>(lag < 0 ? lag + static_cast<int64_t>(size) : lag)]);
  };
  int64_t best = 0;  // always in range
  float peak = at(best);
  for (int64_t lag = lagLo; lag <= lagHi; ++lag) {
    if (at(lag) > peak) {
      best = lag;
      peak = at(lag);
    }
  }

  // The least-squares complex gain of the analytic test to the analytic clean over the overlap
  // is r(d) / (sum of y^2 there), the transform being unnormalised by `size`.
  double energy = 0.0;
  for (int64_t i = std::max(int64_t{0}, best); i < std::min(lenY, lenX + best); ++i) {
    const double v = test[static_cast<size_t>(i)];
    energy += v * v;
  }
  Alignment a;
  a.delay = best;
  const double gain = static_cast<double>(peak) / static_cast<double>(size) / energy;
  a.gain = energy > 0.0 && gain > 0.0 && std::isfinite(gain) ? gain : 1.0;
  return a;
}

void removeSilentFrames(std::vector<float>& clean, std::vector<float>& test) {
  if (clean.size() != test.size()) throw MeasureError("silent frames of signals of two lengths");
  const std::vector<double>& w = frameWindow();
  const size_t frames = frameCount(clean.size());
  if (frames == 0) {
    clean.clear();
    test.clear();
    return;
  }
  std::vector<double> db(frames);
  for (size_t f = 0; f < frames; ++f) {
    double energy = 0.0;
    for (size_t i = 0; i < kStoiFrame; ++i) {
      const double v = w[i] * clean[f * kStoiHop + i];
      energy += v * v;
    }
    db[f] = 20.0 * std::log10(std::sqrt(energy) + kEps);
  }
  const double threshold = *std::max_element(db.begin(), db.end()) - kStoiRangeDb;

  // The kept frames, windowed, are added one hop apart in their order.
  std::vector<double> outX(clean.size(), 0.0), outY(test.size(), 0.0);
  size_t kept = 0;
  for (size_t f = 0; f < frames; ++f) {
    if (!(db[f] > threshold)) continue;
    const size_t from = f * kStoiHop, to = kept * kStoiHop;
    for (size_t i = 0; i < kStoiFrame; ++i) {
      outX[to + i] += w[i] * clean[from + i];
      outY[to + i] += w[i] * test[from + i];
    }
    ++kept;
  }
  const size_t length = (kept - 1) * kStoiHop + kStoiFrame;
  clean.assign(outX.begin(), outX.begin() + static_cast<int64_t>(length));
  test.assign(outY.begin(), outY.begin() + static_cast<int64_t>(length));
}

Envelopes bandEnvelopes(const std::vector<float>& x) {
  const std::vector<double>& w = frameWindow();
  const BandBins& bins = bandBins();
  Envelopes e;
  e.bands = kStoiBands;
  e.frames = static_cast<int>(frameCount(x.size()));
  e.values.assign(static_cast<size_t>(e.bands) * static_cast<size_t>(e.frames), 0.0);

  analysis::Fft fft(kStoiFftSize);
  std::vector<double> power(kStoiFftSize / 2 + 1);
  for (int f = 0; f < e.frames; ++f) {
    const size_t start = static_cast<size_t>(f) * kStoiHop;
    for (size_t i = 0; i < kStoiFrame; ++i) {
      fft.in()[i] = std::complex<float>(static_cast<float>(w[i] * x[start + i]), 0.0f);
    }
    fft.run();
    for (size_t k = 0; k < power.size(); ++k) {
      power[k] = std::norm(std::complex<double>(fft.out()[k]));
    }
    for (int b = 0; b < kStoiBands; ++b) {
      double sum = 0.0;
      for (int k = bins.first[b]; k < bins.first[b + 1]; ++k) sum += power[static_cast<size_t>(k)];
      e.at(b, f) = std::sqrt(sum);
    }
  }
  return e;
}

double segmentStoi(const Envelopes& clean, const Envelopes& test) {
  checkSameShape(clean, test);
  const double clip = 1.0 + std::pow(10.0, -kStoiClipDb / 20.0);
  const int n = clean.frames;
  std::vector<double> scaled(static_cast<size_t>(n));
  double* y = scaled.data();
  double sum = 0.0;
  for (int b = 0; b < clean.bands; ++b) {
    const double* xb = &clean.values[static_cast<size_t>(b * n)];
    const double* yb = &test.values[static_cast<size_t>(b * n)];
    double xx = 0.0, yy = 0.0;
    for (int i = 0; i < n; ++i) {
      xx += xb[i] * xb[i];
      yy += yb[i] * yb[i];
    }
    // The test envelope at the clean's norm, clipped where it exceeds the clean by more than
    // the lowest signal-to-distortion ratio allows, so that one loud disturbance cannot rule.
    const double scale = std::sqrt(xx) / (std::sqrt(yy) + kEps);
    double mx = 0.0, my = 0.0;
    for (int i = 0; i < n; ++i) {
      y[i] = std::min(scale * yb[i], clip * xb[i]);
      mx += xb[i];
      my += y[i];
    }
    mx /= n;
    my /= n;
    double sxy = 0.0, sxx = 0.0, syy = 0.0;
    for (int i = 0; i < n; ++i) {
      const double dx = xb[i] - mx, dy = y[i] - my;
      sxy += dx * dy;
      sxx += dx * dx;
      syy += dy * dy;
    }
    sum += sxy / ((std::sqrt(sxx) + kEps) * (std::sqrt(syy) + kEps));
  }
  return sum / clean.bands;
}

double segmentEstoi(const Envelopes& clean, const Envelopes& test) {
  checkSameShape(clean, test);
  Envelopes x = clean, y = test;
  for (Envelopes* m : {&x, &y}) {
    for (int b = 0; b < m->bands; ++b) normalise(&m->at(b, 0), m->frames, 1);
    for (int f = 0; f < m->frames; ++f) normalise(&m->at(0, f), m->bands, m->frames);
  }
  double sum = 0.0;
  for (size_t i = 0; i < x.values.size(); ++i) sum += x.values[i] * y.values[i];
  return sum / x.frames;
}

namespace {

// Both figures over the rows first .. first + count - 1 of two signals' band envelopes.
StoiFigures segmentMeans(const Envelopes& x, const Envelopes& y, int first, int count) {
  if (x.frames < kStoiSegment) {
    throw MeasureError("intelligibility needs at least " + std::to_string(kStoiSegment) +
                       " frames (0.4 s) of clean voice, not " + std::to_string(x.frames));
  }
  Envelopes sx{count, kStoiSegment, {}}, sy = sx;
  sx.values.resize(static_cast<size_t>(count * kStoiSegment));
  sy.values.resize(sx.values.size());
  StoiFigures sum;
  const int segments = x.frames - kStoiSegment + 1;
  for (int s = 0; s < segments; ++s) {
    for (int b = 0; b < count; ++b) {
      for (int f = 0; f < kStoiSegment; ++f) {
        sx.at(b, f) = x.at(first + b, s + f);
        sy.at(b, f) = y.at(first + b, s + f);
      }
    }
    sum.stoi += segmentStoi(sx, sy);
    sum.estoi += segmentEstoi(sx, sy);
  }
  return {sum.stoi / segments, sum.estoi / segments};
}

StoiFigures segmentMeans(const Envelopes& x, const Envelopes& y, Bands bands) {
  return bands == Bands::kAll ? segmentMeans(x, y, 0, kStoiBands)
                              : segmentMeans(x, y, kVoiceFirstBand, kVoiceBandCount);
}

}  // namespace

StoiFigures stoiAt10k(const std::vector<float>& clean, const std::vector<float>& test,
                      Bands bands) {
  if (clean.size() != test.size()) throw MeasureError("intelligibility of signals of two lengths");
  return segmentMeans(bandEnvelopes(clean), bandEnvelopes(test), bands);
}

namespace {

// The given delay, and the gain that gives the test the clean's power over their overlap (1 for
// a silent test). MeasureError when they do not overlap.
Alignment alignAt(const std::vector<float>& clean, const std::vector<float>& test, int64_t delay) {
  const int64_t first = std::max(int64_t{0}, -delay);
  const int64_t end =
      std::min(static_cast<int64_t>(clean.size()), static_cast<int64_t>(test.size()) - delay);
  if (end - first <= 0) throw MeasureError("at the delay given the two sounds do not overlap");
  double cleanPower = 0.0, testPower = 0.0;
  for (int64_t i = first; i < end; ++i) {
    cleanPower += double{clean[static_cast<size_t>(i)]} * clean[static_cast<size_t>(i)];
    const double v = test[static_cast<size_t>(i + delay)];
    testPower += v * v;
  }
  Alignment a;
  a.delay = delay;
  a.gain = testPower > 0.0 ? std::sqrt(cleanPower / testPower) : 1.0;
  return a;
}

}  // namespace

Intelligibility intelligibility(const Sound& clean, const Sound& test, double maxDelaySeconds,
                                std::optional<double> delaySeconds) {
  if (clean.rate != test.rate) {
    throw MeasureError("intelligibility needs both sounds at one rate, not " +
                       std::to_string(clean.rate) + " and " + std::to_string(test.rate) + " Hz");
  }
  if (clean.rate <= 0 || !(maxDelaySeconds >= 0.0)) {
    throw MeasureError("intelligibility needs a rate above 0 Hz and a delay range >= 0");
  }
  if (clean.samples.empty() || test.samples.empty()) {
    throw MeasureError("intelligibility of an empty sound");
  }
  const std::vector<float> x = analysis::resample(clean.samples, clean.rate, kStoiRate);
  const std::vector<float> y = analysis::resample(test.samples, test.rate, kStoiRate);
  const Alignment a = delaySeconds ? alignAt(x, y, std::lround(*delaySeconds * kStoiRate))
                                   : align(x, y, std::lround(maxDelaySeconds * kStoiRate));

  // The overlap, clean samples first .. end and test samples first + delay .. end + delay.
  const int64_t first = std::max(int64_t{0}, -a.delay);
  const int64_t end =
      std::min(static_cast<int64_t>(x.size()), static_cast<int64_t>(y.size()) - a.delay);
  std::vector<float> xs(x.begin() + first, x.begin() + end), ys(xs.size());
  for (size_t i = 0; i < ys.size(); ++i) {
    ys[i] = static_cast<float>(a.gain * y[static_cast<size_t>(first + a.delay) + i]);
  }
  if (std::all_of(xs.begin(), xs.end(), [](float v) { return v == 0.0f; })) {
    throw MeasureError("intelligibility against a silent clean sound");
  }
  removeSilentFrames(xs, ys);

  Intelligibility result;
  const Envelopes ex = bandEnvelopes(xs), ey = bandEnvelopes(ys);
  result.figures = segmentMeans(ex, ey, Bands::kAll);
  result.voiceFigures = segmentMeans(ex, ey, Bands::kVoice);
  result.delaySeconds = static_cast<double>(a.delay) / kStoiRate;
  result.gain = a.gain;
  return result;
}

}  // namespace measure
