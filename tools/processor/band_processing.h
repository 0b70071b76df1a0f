// The speech processor applied to a real sound: its analytic signal within a band, mixed down
// to the band's middle, processed, mixed back up; the real part is the output.
#pragma once

#include <vector>

namespace processor {

struct Band {
  double lo_hz, hi_hz;  // 0 < lo_hz < hi_hz, Hz
};

// The output peaks 1 dB below full scale; as many samples as x and aligned with it (the
// processor's delay taken out), so that it can be scored against x. rate: Hz (> 0); the band's
// top plus a tenth of its width must lie below rate / 2 (its low-pass's stop band), else a usage
// ToolError; amount_db: SpeechProcessor::kMinAmountDb..kMaxAmountDb.
std::vector<float> process(const std::vector<float>& x, int rate, Band band, double amount_db);

// The ceiling of the output, full scale 1.
constexpr float kCeiling = 0.891f;  // -1 dB

}  // namespace processor
