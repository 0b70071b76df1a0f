// The one error type of the sound tools: a one-line message for standard error or the log,
// and whether it came from the command line or the environment (a usage error) or at run time.
#pragma once

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

namespace sndtools {

class ToolError : public std::runtime_error {
 public:
  enum class Kind { Usage, Runtime };

  explicit ToolError(const std::string& message, Kind kind = Kind::Runtime)
      : std::runtime_error(message), kind_(kind) {}

  Kind kind() const { return kind_; }

  // Exit status for this error: 2 for usage errors, 1 for the rest.
  int exit_status() const { return kind_ == Kind::Usage ? 2 : 1; }

 private:
  Kind kind_;
};

inline ToolError usage_error(const std::string& message) {
  return ToolError(message, ToolError::Kind::Usage);
}

// Runs a command-line program's work and reports a failure as one line "program: message" on
// standard error. Returns the exit status: the work's own, 2 after a usage error, 1 after any
// other error.
template <typename Work>
int run_reporting_errors(const char* program, Work&& work) {
  try {
    return work();
  } catch (const ToolError& error) {
    std::fprintf(stderr, "%s: %s\n", program, error.what());
    return error.exit_status();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", program, error.what());
    return 1;
  }
}

}  // namespace sndtools
