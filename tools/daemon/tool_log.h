// The log of a background tool process: lines with a time stamp appended to
// <run_dir>/<tool>.log, or nothing at all when logging is off. Only the thread that handles
// files writes to it; sound device threads leave counters for it instead.
#pragma once

#include <chrono>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/posix_files.h"
#include "daemon/run_directory.h"

namespace sndtools {

class ToolLog {
 public:
  ToolLog() = default;  // logs nothing
  // Appends to <run_dir>/<tool>.log, never through a symbolic link. Throws ToolError.
  ToolLog(const RunDirectory& run_dir, std::string_view tool);

  void write(std::string_view line);

 private:
  FileDescriptor fd_;
  std::string tool_;
};

// When counters (drops, overruns, underruns) are worth a log line: when they have changed, at
// most once a second, and at the end.
class CounterReport {
 public:
  bool due(std::initializer_list<size_t> counts, bool final);

 private:
  std::vector<size_t> last_;
  std::chrono::steady_clock::time_point last_time_{};
};

}  // namespace sndtools
