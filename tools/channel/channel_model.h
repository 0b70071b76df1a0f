// The HF SSB channel of tarvo-channel: two-path Watterson fading, a receiver's frequency offset
// and white Gaussian noise, applied to receiver audio (real samples, full scale +-1).
//
// Order, as on the air: the fading and the offset act on the radio signal, the noise is added
// at the receiver. So the audio is faded, then shifted, then the noise is added, and the noise
// level follows from the clean input, making the SNR that of the transmitted signal.
//
// Fading and offset act on the analytic signal z = x + j H{x} of the input x (zero before and
// after the file; analysis::analyticSignal, by an FIR filter of 1/8 s); the output is Re z. A
// file that starts or ends abruptly (not in silence) has a raised envelope at that end.
//
// Randomness comes from seeded generators, one stream for the noise and one for each fading
// path: the noise samples depend only on the seed and the sample index, never on the signal,
// its level, the sample rate or any other setting.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace channel {

using Complex = std::complex<float>;

// The conditions' ranges, checked by the options.
constexpr double kMinSnrDb = -50.0, kMaxSnrDb = 100.0;
constexpr double kMaxOffsetHz = 2000.0;    // |offset|
constexpr double kMaxDriftHzPerS = 100.0;  // |drift|
constexpr double kMaxDelayMs = 20.0;
constexpr double kMaxDopplerHz = 20.0;

// The bandwidth the SNR is given in, Hz (the HF convention).
constexpr double kSnrBandwidthHz = 3000.0;

// ---- Signal power, in full scale^2 (a full-scale sine has average power 0.5).

// Mean of x^2 over the whole signal; 0 for an empty one.
double averagePower(const std::vector<float>& x);

// Peak envelope power: the largest |z|^2 of the analytic signal at rate Hz (what an SSB
// transmitter's power limit applies to); a sine of amplitude A has PEP A^2, twice its average
// power.
double peakEnvelopePower(const std::vector<float>& x, int rate);

// ---- Noise.

// Total power over 0..rate/2 of white noise whose power in kSnrBandwidthHz is signalPower
// divided by the SNR: signalPower / 10^(snrDb/10) x (rate/2) / 3000.
double noisePowerFor(double signalPower, double snrDb, int rate);

// n independent unit-variance Gaussian samples, a function of seed and index alone (sample k
// is the same whatever n).
std::vector<float> unitNoise(size_t n, uint64_t seed);

// ---- Frequency offset.

// Multiplies z by exp(j 2 pi (hz t + driftHzPerS t^2 / 2)), t = k / rate seconds at sample k:
// a receiver tuned hz too low hears every component hz higher (hz may be negative), and with a
// drift the offset grows linearly, to hz + driftHzPerS t at time t.
void shiftFrequency(std::vector<Complex>& z, double hz, int rate, double driftHzPerS = 0.0);

// ---- Fading.

// A two-path Watterson channel: y(t) = g1(t) z(t) + g2(t) z(t - delay), with g1, g2
// independent complex Gaussian processes of mean power 1/2 each (mean power gain 1, in
// expectation: one file's realisation varies about it) whose Gaussian Doppler spectrum has a
// two-sigma width of dopplerHz (sigma = dopplerHz / 2). The delay may be any fraction of a
// sample.
//
// With dopplerHz 0 the paths are constant: g1 = (1 + j)/2, g2 = (1 - j)/2. They sum to 1, so a
// delay of 0 leaves the signal unchanged, and their powers sum to 1, so the static two-path
// filter g1 + g2 exp(-j 2 pi f delay) has power gain 1 - sin(2 pi f delay) at f Hz, 1 on
// average over frequency.
struct Fading {
  double delayMs = 0.0;    // 0..kMaxDelayMs
  double dopplerHz = 0.0;  // 0..kMaxDopplerHz
};

// The ITU-R F.1487 (CCIR 520) mid-latitude profiles by name: good (0.5 ms, 0.1 Hz), moderate
// (1 ms, 0.5 Hz), poor (2 ms, 1 Hz); nothing for another name. Names in lower case.
std::optional<Fading> fadingProfile(std::string_view name);

// Path's tap process (path 0 or 1) at the n sample instants k / rate seconds: the constants
// above for dopplerHz 0, otherwise a realisation drawn from the path's own stream of seed,
// generated at 64 x dopplerHz samples per second (at most rate) by a Gaussian filter over
// complex white noise and interpolated linearly.
std::vector<Complex> fadingTap(size_t n, int rate, double dopplerHz, uint64_t seed, int path);

// ---- The whole channel.

enum class PowerReference {
  Average,  // averagePower of the input over the whole file
  Peak,     // peakEnvelopePower of the input
};

// What the channel does to the signal: fading, mistuning and noise.
struct Conditions {
  std::optional<Fading> fading;  // none: no fading
  double offsetHz = 0.0;         // -kMaxOffsetHz..kMaxOffsetHz, at the file's start
  double driftHzPerS = 0.0;      // the offset's growth, -kMaxDriftHzPerS..kMaxDriftHzPerS
  std::optional<double> snrDb;   // SNR in 3000 Hz, kMinSnrDb..kMaxSnrDb; none: no noise
  PowerReference power = PowerReference::Average;
  uint64_t seed = 1;
};

struct Received {
  std::vector<float> samples;  // the channel's output, the input's length and rate
  double signalPower = 0.0;    // the input's reference power (0 without noise), full scale^2
  double noisePower = 0.0;     // the added noise's total power over 0..rate/2, full scale^2
};

// Fading, then offset, then noise, as set. Throws sndtools::ToolError when noise is asked for
// a silent input (no SNR can be met).
Received simulate(const std::vector<float>& x, int rate, const Conditions& conditions);

}  // namespace channel
