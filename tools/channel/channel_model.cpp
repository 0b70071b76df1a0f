// The HF SSB channel: seeded Gaussian streams, the Watterson fading taps, the frequency shift
// and the noise, on the analytic signal of the measuring tools' analysis library.
#include "channel_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "analysis/analytic_signal.h"
#include "base/tool_error.h"

namespace channel {
namespace {

using ComplexD = std::complex<double>;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Streams of one seed: the noise's, then one for each fading path.
constexpr uint32_t kNoiseStream = 0;
constexpr uint32_t kFirstPathStream = 1;

// Unit-variance Gaussian values from one stream of a seed: a 64-bit Mersenne Twister seeded
// through a seed sequence of (seed, stream), both fully specified by the C++ standard, and the
// Box-Muller transform, so that a seed gives the same values on every platform's library.
class GaussianSource {
 public:
  GaussianSource(uint64_t seed, uint32_t stream) {
    std::seed_seq sequence{static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32), stream};
    engine_.seed(sequence);
  }

  double next() {
    if (hasSpare_) {
      hasSpare_ = false;
      return spare_;
    }
    const double u1 = static_cast<double>((engine_() >> 11) + 1) * 0x1p-53;  // (0, 1]
    const double u2 = static_cast<double>(engine_() >> 11) * 0x1p-53;        // [0, 1)
    const double r = std::sqrt(-2.0 * std::log(u1));
    spare_ = r * std::sin(kTwoPi * u2);
    hasSpare_ = true;
    return r * std::cos(kTwoPi * u2);
  }

 private:
  std::mt19937_64 engine_;
  double spare_ = 0.0;
  bool hasSpare_ = false;
};

double peakOf(const std::vector<Complex>& z) {
  double peak = 0.0;
  for (const Complex& v : z) peak = std::max(peak, std::norm(ComplexD(v)));
  return peak;
}

// The delays of the direct path and, if it is delayed at all, of the second one, in samples.
std::vector<double> pathDelays(const Fading& fading, int rate) {
  const double delay = fading.delayMs * 1e-3 * rate;
  return delay > 0.0 ? std::vector<double>{0.0, delay} : std::vector<double>{0.0};
}

// g1 z1 + g2 z2 with the two paths' taps, written out with each part's like terms summed first:
// with the constant paths and no delay the real part is (x/2 + x/2) - (h/2 - h/2) = x exactly.
std::vector<Complex> combinePaths(const std::vector<Complex>& direct,
                                  const std::vector<Complex>& delayed, double dopplerHz, int rate,
                                  uint64_t seed) {
  const std::vector<Complex> g1 = fadingTap(direct.size(), rate, dopplerHz, seed, 0);
  const std::vector<Complex> g2 = fadingTap(direct.size(), rate, dopplerHz, seed, 1);
  std::vector<Complex> y(direct.size());
  for (size_t k = 0; k < y.size(); ++k) {
    const ComplexD a = g1[k], b = g2[k], z1 = direct[k], z2 = delayed[k];
    const double re = (a.real() * z1.real() + b.real() * z2.real()) -
                      (a.imag() * z1.imag() + b.imag() * z2.imag());
    const double im = (a.real() * z1.imag() + b.real() * z2.imag()) +
                      (a.imag() * z1.real() + b.imag() * z2.real());
    y[k] = Complex(static_cast<float>(re), static_cast<float>(im));
  }
  return y;
}

}  // namespace

double averagePower(const std::vector<float>& x) {
  if (x.empty()) return 0.0;
  double sum = 0.0;
  for (float v : x) sum += static_cast<double>(v) * v;
  return sum / static_cast<double>(x.size());
}

double peakEnvelopePower(const std::vector<float>& x, int rate) {
  return peakOf(analysis::analyticSignal(x, rate));
}

double noisePowerFor(double signalPower, double snrDb, int rate) {
  return signalPower / std::pow(10.0, snrDb / 10.0) * (rate / 2.0) / kSnrBandwidthHz;
}

std::vector<float> unitNoise(size_t n, uint64_t seed) {
  GaussianSource source(seed, kNoiseStream);
  std::vector<float> noise(n);
  for (float& v : noise) v = static_cast<float>(source.next());
  return noise;
}

void shiftFrequency(std::vector<Complex>& z, double hz, int rate, double driftHzPerS) {
  // A rotating phasor whose step turns by the drift each sample, both set exactly from the
  // sample index every 4096 samples so that rounding never accumulates; in between, two
  // complex multiplies per sample.
  constexpr size_t kAnchor = 4096;
  const double hzPerSample = driftHzPerS / rate;  // the offset's growth per sample
  const ComplexD turn = std::polar(1.0, kTwoPi * hzPerSample / rate);
  ComplexD phasor, step;
  for (size_t k = 0; k < z.size(); ++k) {
    if (k % kAnchor == 0) {
      const double n = static_cast<double>(k);
      const double cycles = (hz * n + 0.5 * hzPerSample * n * n) / rate;
      phasor = std::polar(1.0, kTwoPi * (cycles - std::floor(cycles)));
      // The phase advance from sample k to k + 1: (hz + drift (k + 1/2) / rate) / rate cycles.
      const double advance = (hz + hzPerSample * (n + 0.5)) / rate;
      step = std::polar(1.0, kTwoPi * (advance - std::floor(advance)));
    }
    z[k] = Complex(ComplexD(z[k]) * phasor);
    phasor *= step;
    step *= turn;
  }
}

std::optional<Fading> fadingProfile(std::string_view name) {
  if (name == "good") return Fading{0.5, 0.1};
  if (name == "moderate") return Fading{1.0, 0.5};
  if (name == "poor") return Fading{2.0, 1.0};
  return std::nullopt;
}

std::vector<Complex> fadingTap(size_t n, int rate, double dopplerHz, uint64_t seed, int path) {
  if (dopplerHz <= 0.0) return std::vector<Complex>(n, Complex(0.5f, path == 0 ? 0.5f : -0.5f));
  if (n == 0) return {};

  // The tap is generated at a rate far above its bandwidth (2 sigma = dopplerHz), where linear
  // interpolation to the audio rate is nearly exact.
  const double tapRate = std::min(64.0 * dopplerHz, static_cast<double>(rate));
  const double sigmaHz = dopplerHz / 2.0;

  // A Gaussian impulse response exp(-t^2 / (2 s^2)) has amplitude response
  // exp(-2 pi^2 s^2 f^2); for s = 1 / (2 sqrt(2) pi sigma) that is exp(-f^2 / (4 sigma^2)), a
  // power response exp(-f^2 / (2 sigma^2)): the Gaussian Doppler spectrum. s in tap samples,
  // cut at 5 s; the squared taps sum to 1/2, the path's mean power from unit-power noise.
  const double s = tapRate / (2.0 * std::numbers::sqrt2 * std::numbers::pi * sigmaHz);
  const size_t half = static_cast<size_t>(std::ceil(5.0 * s));
  std::vector<double> h(2 * half + 1);
  double energy = 0.0;
  for (size_t m = 0; m < h.size(); ++m) {
    const double t = static_cast<double>(m) - static_cast<double>(half);
    h[m] = std::exp(-t * t / (2.0 * s * s));
    energy += h[m] * h[m];
  }
  for (double& v : h) v *= std::sqrt(0.5 / energy);

  // Complex white noise of unit mean power, long enough that every tap sample is a full
  // filter output (no start-up transient).
  const size_t taps =
      static_cast<size_t>(std::floor(static_cast<double>(n - 1) * tapRate / rate)) + 2;
  GaussianSource source(seed, kFirstPathStream + static_cast<uint32_t>(path));
  std::vector<ComplexD> white(taps + 2 * half);
  for (ComplexD& w : white) {
    const double re = source.next();
    w = ComplexD(re, source.next()) / std::numbers::sqrt2;  // each part of variance 1/2
  }
  std::vector<ComplexD> g(taps);
  for (size_t k = 0; k < taps; ++k) {
    ComplexD sum = 0.0;
    for (size_t m = 0; m < h.size(); ++m) sum += h[m] * white[k + m];
    g[k] = sum;
  }

  std::vector<Complex> out(n);
  for (size_t i = 0; i < n; ++i) {
    const double u = static_cast<double>(i) * tapRate / rate;
    const size_t k = static_cast<size_t>(u);
    const double f = u - static_cast<double>(k);
    out[i] = Complex(g[k] * (1.0 - f) + g[k + 1] * f);
  }
  return out;
}

Received simulate(const std::vector<float>& x, int rate, const Conditions& conditions) {
  // The analytic signal, when fading, offset or peak power need it; its peak envelope power
  // taken from the undelayed input's.
  const bool peak = conditions.snrDb && conditions.power == PowerReference::Peak;
  const bool shifted = conditions.offsetHz != 0.0 || conditions.driftHzPerS != 0.0;
  std::vector<Complex> z;
  double peakPower = 0.0;
  if (conditions.fading) {
    const auto paths = analysis::analyticSignals(x, rate, pathDelays(*conditions.fading, rate));
    peakPower = peakOf(paths.front());
    z = combinePaths(paths.front(), paths.back(), conditions.fading->dopplerHz, rate,
                     conditions.seed);
  } else if (shifted || peak) {
    z = analysis::analyticSignal(x, rate);
    peakPower = peakOf(z);
  }
  if (shifted) shiftFrequency(z, conditions.offsetHz, rate, conditions.driftHzPerS);

  Received received;
  if (conditions.fading || shifted) {
    received.samples.resize(z.size());
    for (size_t k = 0; k < z.size(); ++k) received.samples[k] = z[k].real();
  } else {
    received.samples = x;
  }

  if (conditions.snrDb) {
    received.signalPower = peak ? peakPower : averagePower(x);
    if (!(received.signalPower > 0.0)) {
      throw sndtools::ToolError("the input is silent, so no noise level follows from an SNR");
    }
    received.noisePower = noisePowerFor(received.signalPower, *conditions.snrDb, rate);
    const double sigma = std::sqrt(received.noisePower);
    const std::vector<float> noise = unitNoise(x.size(), conditions.seed);
    for (size_t k = 0; k < noise.size(); ++k) {
      received.samples[k] = static_cast<float>(received.samples[k] + sigma * noise[k]);
    }
  }
  return received;
}

}  // namespace channel
