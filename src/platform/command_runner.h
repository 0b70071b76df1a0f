// Runs one tool command line and waits until it returns.
#pragma once

#include <string>

namespace tarvo::platform {

class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  virtual void run(const std::string& commandLine) = 0;
};

}  // namespace tarvo::platform
