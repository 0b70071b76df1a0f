// Runs one tool command line and waits until it returns.
#pragma once

#include <string>
#include <vector>

namespace tarvo::platform {

class CommandRunner {
 public:
  // The status run() gives for a line it did not wait to finish (a detached
  // start) or that held no words.
  static constexpr int kNotWaited = -1;
  // The status of a tool that could not be found or run.
  static constexpr int kNotRun = 127;

  virtual ~CommandRunner() = default;

  // Runs the line with `environment` ("NAME=value" entries) added to tarvo's
  // own, and waits for it. Returns its exit status (128 + the signal's number
  // for one a signal ended), or kNotWaited.
  virtual int run(const std::string& commandLine, const std::vector<std::string>& environment) = 0;
  int run(const std::string& commandLine) { return run(commandLine, {}); }
};

}  // namespace tarvo::platform
