// The Kaiser window, I0(beta sqrt(1 - r^2)) / I0(beta) at r = -1..1 across its span and 0
// beyond, I0 being the zeroth-order modified Bessel function of the first kind: the window of
// the resampler's and the analytic signal's filters.
#pragma once

namespace analysis {

// r: position across the window, -1 (first end) to 1 (last end); beta: shape, >= 0 (0 is the
// rectangle; about 0.1102 (A - 8.7) gives A dB of stop band for A above 50). Double precision
// throughout, by the standard library's Bessel function: liquid-dsp's liquid_kaiser computes
// the same in single precision (within 2e-6) and some twenty times slower.
double kaiserWindow(double r, double beta);

}  // namespace analysis
