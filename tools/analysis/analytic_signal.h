// The analytic signal z = x + j H{x} of a real signal (zero before and after it), at any
// fractional delay: an FIR analytic filter of 1/8 s, a Kaiser-windowed ideal one with the delay
// built in, run by fast convolution. The channel simulator fades and shifts it.
#pragma once

#include <complex>
#include <vector>

namespace analysis {

// The analytic signals of x at rate Hz (> 0) delayed by each of delays (samples, >= 0, any
// fraction), sample by sample: z(k - delay) for k = 0..n-1, one list per delay. One transform
// of each block of x serves every delay. For components from 30 Hz to rate/2 - 30 Hz the
// magnitude is within 1e-4 of the ideal; undelayed, the real part is x itself, bit for bit. A
// file that starts or ends abruptly (not in silence) has a raised envelope at that end.
std::vector<std::vector<std::complex<float>>> analyticSignals(const std::vector<float>& x, int rate,
                                                              const std::vector<double>& delays);

// The one signal of analyticSignals for a single delay.
std::vector<std::complex<float>> analyticSignal(const std::vector<float>& x, int rate,
                                                double delaySamples = 0.0);

}  // namespace analysis
