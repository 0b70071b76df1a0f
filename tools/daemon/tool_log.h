// The log of a background tool process: lines with a time stamp appended to
// <run_dir>/<tool>.log, errors always, the other lines only when asked for. Only the thread
// that handles files writes to it; sound device threads leave counters for it instead.
#pragma once

#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/posix_files.h"
#include "daemon/run_directory.h"

namespace sndtools {

class ToolLog {
 public:
  // Past this size, in bytes, the log is moved to <tool>.log.old (replacing an older one) and
  // begun anew before the next line, so the two files together stay near twice this size.
  static constexpr size_t kLimitBytes = size_t{1} << 20;

  enum class Lines { Errors, All };

  ToolLog() = default;  // logs nothing
  // Appends to <run_dir>/<tool>.log, never through a symbolic link; run_dir must outlive the
  // log. Throws ToolError.
  ToolLog(const RunDirectory& run_dir, std::string_view tool, Lines lines);

  // An ordinary line: written with Lines::All only.
  void write(std::string_view line);
  // A failure: written whatever was asked for.
  void error(std::string_view line);

  // Where the operator reads a fault the tool goes on after: the start command's standard
  // error, kept by the background process (-1: nowhere).
  void set_operator_fd(int fd) { operator_fd_ = fd; }
  // A fault the tool goes on after (a device lost and being reopened, and its return): logged
  // as an error and told the operator in one line of its own, "\n<tool>: <line>\n", cut to
  // one row of the operator's terminal (see operator_line).
  void alert(std::string_view line);
  // News for the operator that is no fault (where the tool found the other station): logged
  // as an ordinary line and told the operator the same way.
  void tell(std::string_view line);
  // Tells the operator only, the same way (for a line already logged).
  void to_operator(std::string_view line);

 private:
  void append(std::string_view line);
  void begin_anew(size_t next_bytes);

  const RunDirectory* run_dir_ = nullptr;
  FileDescriptor fd_;
  std::string tool_;
  Lines lines_ = Lines::Errors;
  int operator_fd_ = -1;
};

// "<tool>: <line>", on a terminal of the given columns in at most columns - 1 characters (a
// UTF-8 character counts as one), its middle given as "..." where it was cut: a line that fits
// one row leaves the row below it to tarvo's status line, and the last column stays free, as
// some terminals wrap on reaching it. Without columns (not a terminal) the line is whole.
std::string operator_line(std::string_view tool, std::string_view line,
                          std::optional<size_t> columns);

// The columns of the terminal fd is (80 where it does not say); none when fd is no terminal.
std::optional<size_t> terminal_columns(int fd);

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
