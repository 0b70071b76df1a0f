// The command runner over fork and exec: no shell. The line is split at
// blanks, the first word is looked up on PATH (where PATH has none such, in
// the directory of tarvo's own executable), and the tool runs with its
// standard input from /dev/null (so it never takes a key meant for tarvo) in
// a process group of its own (so the interrupt key reaches tarvo alone).
// A line starting with "cmd /c start " runs the rest detached, in a session
// of its own, without waiting. The environment is tarvo's, with the entries
// the caller adds in place of any of the same name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/command_runner.h"

namespace tarvo::platform {

class ProcessRunner : public CommandRunner {
 public:
  using CommandRunner::run;
  // Runs the line and waits for it to end (for a detached start, only for the
  // start itself). A tool that cannot be found or run ends with kNotRun. No
  // process to be had (ENOMEM, EAGAIN) is the out-of-memory error (7).
  int run(const std::string& commandLine, const std::vector<std::string>& environment) override;
};

// The words of a command line: split at blanks, empty words dropped.
std::vector<std::string> splitWords(std::string_view commandLine);

}  // namespace tarvo::platform
