// The log of a background tool process: lines with a time stamp appended to
// <run_dir>/<tool>.log, or nothing at all when logging is off. Only the thread that handles
// files writes to it; sound device threads leave counters for it instead.
#pragma once

#include <string>
#include <string_view>

#include "common/posix_files.h"

namespace sndtools {

class ToolLog {
 public:
  ToolLog() = default;  // logs nothing
  // Appends to <run_dir>/<tool>.log. Throws ToolError.
  ToolLog(const std::string& run_dir, std::string_view tool);

  void write(std::string_view line);

 private:
  FileDescriptor fd_;
  std::string tool_;
};

}  // namespace sndtools
