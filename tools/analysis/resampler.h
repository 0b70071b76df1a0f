// Resampling of a whole signal at an exact rational ratio, without delay: a polyphase
// Kaiser-windowed sinc, band-limited below the lower rate's Nyquist frequency. The measuring
// tool brings every sound to its figures' rate with it.
#pragma once

#include <vector>

namespace analysis {

// x (any length, full scale 1.0) at fromRate resampled to toRate (both Hz, > 0, else
// sndtools::ToolError) at the exact ratio, band-limited to 0.475 of the lower rate with about
// 80 dB of stop band; the result has ceil(size x toRate / fromRate) samples, sample 0 at the
// instant of input sample 0, and zeros are taken before and after x. Equal rates return x.
std::vector<float> resample(const std::vector<float>& x, int fromRate, int toRate);

}  // namespace analysis
