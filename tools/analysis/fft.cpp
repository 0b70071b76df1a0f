// The fixed-size FFT over liquid-dsp's plan.
#include "analysis/fft.h"

#include <string>

#include "base/tool_error.h"
#include "signal_path/liquid.h"

namespace analysis {

Fft::Fft(size_t size, Direction direction) : in_(size), out_(size) {
  if (size == 0) throw sndtools::ToolError("an FFT of no points");
  plan_ = fft_create_plan(
      static_cast<unsigned>(size), in_.data(), out_.data(),
      direction == Direction::Forward ? LIQUID_FFT_FORWARD : LIQUID_FFT_BACKWARD, 0);
}

Fft::~Fft() {
  fft_destroy_plan(plan_);
}

void Fft::run() {
  fft_execute(plan_);
}

}  // namespace analysis
