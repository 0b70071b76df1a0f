// What sndinput says of its frequency correction: the estimate in the log every few seconds of
// the stream, and one line for the operator when the correction first locks and when it moves
// on by more than kTellHz, at most one every kTellSeconds.
#pragma once

#include <optional>
#include <string>

#include "daemon/tool_log.h"
#include "signal_path/frequency_corrector.h"

namespace sndtools {

// The correction as it stands.
struct CorrectionState {
  double seconds = 0;  // of the stream
  bool locked = false;
  double aim_hz = 0;               // where the band is followed to, Hz from the centre
  double shift_hz = 0;             // the shift applied now
  std::optional<double> estimate;  // the last analysis's, Hz
};

CorrectionState state_of(const FrequencyCorrector& corrector);

class CorrectionReport {
 public:
  static constexpr double kLogSeconds = 5;
  static constexpr double kTellHz = 20;
  static constexpr double kTellSeconds = 10;

  // The operator's line for the band at aim_hz: "the other station is 42 Hz high; following it".
  static std::string operator_line(double aim_hz);

  // Writes what is due for state to log.
  void update(const CorrectionState& state, ToolLog& log);

 private:
  std::optional<double> logged_at_;
  std::optional<double> told_at_;
  double told_hz_ = 0;
};

}  // namespace sndtools
