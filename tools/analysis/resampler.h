// Resampling of a whole signal at an exact rational ratio, as Octave's signal package does it
// (resample(x, p, q)): the ratio reduced to p/q, one Kaiser-windowed sinc of Octave's length and
// beta, no delay, Octave's output length. The measuring tool brings every sound to the rate of
// its intelligibility figures with it, so that they follow the reference method's.
#pragma once

#include <vector>

namespace analysis {

// x (any length, full scale 1.0) at fromRate resampled to toRate (both Hz, > 0, else
// sndtools::ToolError). With p/q = toRate/fromRate in lowest terms and fc = 1 / (2 max(p, q))
// (the lower rate's Nyquist frequency, in cycles per step at p x fromRate), output sample m is
// the sum over n of x[n] h(m q - n p), h(t) = 2 p fc sinc(2 fc t) kaiser(t / L, beta) for
// |t| <= L and 0 beyond, where L = ceil(52 / (28.714 fc / 10)) and beta = 0.1102 (60 - 8.7):
// 60 dB of rejection and a transition a tenth of fc wide, centred on the lower Nyquist
// frequency (half amplitude there). ceil(size x p / q) samples, sample 0 at the instant of input
// sample 0, zeros taken before and after x; equal rates return x.
std::vector<float> resample(const std::vector<float>& x, int fromRate, int toRate);

}  // namespace analysis
