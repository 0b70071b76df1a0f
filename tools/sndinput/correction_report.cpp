// sndinput's log lines and operator lines on its frequency correction.
#include "sndinput/correction_report.h"

#include <cmath>
#include <cstdio>

namespace sndtools {
namespace {

// The sign is always written, so 12.34 gives "+12.3 Hz"; snprintf cuts a longer text to fit.
std::string signed_hz(double hz) {
  char text[32];
  std::snprintf(text, sizeof text, "%+.1f Hz", hz);
  return text;
}

}  // namespace

CorrectionState state_of(const FrequencyCorrector& corrector) {
  return {corrector.seconds(), corrector.locked(), corrector.aim_hz(), corrector.shift_hz(),
          corrector.estimate()};
}

std::string CorrectionReport::operator_line(double aim_hz) {
  const long hz = std::lround(aim_hz);
  // Rounding comes first, so an aim within half a hertz of zero counts as on frequency; -41.6
  // reads "42 Hz low".
  if (hz == 0) return "the other station is on frequency; following it";
  return "the other station is " + std::to_string(std::labs(hz)) + " Hz " +
         (hz > 0 ? "high" : "low") + "; following it";
}

void CorrectionReport::update(const CorrectionState& state, ToolLog& log) {
  // Measured in stream seconds; the first call logs at once, locked or not.
  if (!logged_at_ || state.seconds - *logged_at_ >= kLogSeconds) {
    logged_at_ = state.seconds;
    std::string line = "frequency correction: ";
    line += state.estimate ? "the band sits " + signed_hz(*state.estimate) + " from its centre"
                           : "no band in the spectrum";
    line += state.locked ? "; following it at " + signed_hz(state.shift_hz) + ", aiming at " +
                               signed_hz(state.aim_hz)
                         : "; not locked yet";
    log.write(line);
  }
  // Losing the lock keeps told_at_ and told_hz_, so a new lock is told only as a move.
  if (!state.locked) return;
  const bool first = !told_at_;
  // Both limits must be passed: after 42 Hz, 63 Hz is told once ten seconds have gone, 62 Hz is
  // not. Slow drift adds up, as told_hz_ changes only when a line is told.
  if (first ||
      (std::abs(state.aim_hz - told_hz_) > kTellHz && state.seconds - *told_at_ >= kTellSeconds)) {
    told_at_ = state.seconds;
    told_hz_ = state.aim_hz;
    log.tell(operator_line(state.aim_hz));
  }
}

}  // namespace sndtools
