// The low point of the playing queue, window by window.
#include "signal_path/low_point_estimator.h"

#include <algorithm>
#include <limits>

namespace sndtools {

// Keeps the least depth that arrivals found: arrival() lowers it, close() reports it and begins
// again from the largest value, which any real depth undercuts.
void LowPointEstimator::restart(Clock::time_point now) {
  start_ = now;
  low_ = std::numeric_limits<size_t>::max();
}

void LowPointEstimator::arrival(Clock::time_point now, Clock::time_point came) {
  const double since = std::max(0.0, std::chrono::duration<double>(now - came).count());
  // At 8000 samples per second, 300 left and 10 ms since coming make 300 + 80 = 380.
  low_ = std::min(low_, left() + static_cast<size_t>(since * rate_));
}

std::optional<LowPointEstimator::Window> LowPointEstimator::close(Clock::time_point now) {
  if (now - start_ < kWindow) return std::nullopt;
  const Window window{low_, std::chrono::duration<double>(now - start_).count()};
  restart(now);
  return window;
}

}  // namespace sndtools
