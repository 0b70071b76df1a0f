// Test support for the mode loop and the number entry: a console that keeps
// a transcript and answers lines from a script, a runner that records the
// command lines, and a clock that moves on by a fixed step at every nap.
#pragma once

#include <cmath>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/command_runner.h"
#include "platform/console.h"

namespace tarvo::testing {

// The transcript shows a move to column 1 as "\r", a new line as "\n", and
// each line read as the text typed (as the echo shows it).
class ScriptedConsole : public platform::Console {
 public:
  std::string transcript;
  std::deque<std::string> lines;  // answers to readLine, in order
  std::vector<size_t> lineLimits;

  void print(std::string_view text) override { transcript += text; }
  void newLine() override { transcript += "\n"; }
  void toColumn1() override { transcript += "\r"; }
  std::string readKey() override { return {}; }
  std::string readLine(size_t maxChars) override {
    lineLimits.push_back(maxChars);
    if (lines.empty()) throw std::logic_error("the test typed no more lines");
    std::string line = lines.front();
    lines.pop_front();
    transcript += line;
    return line;
  }
  void waitAnyKey() override {}
  bool redirected() const override { return true; }
  int keyboardDescriptor() const override { return -1; }
};

// Records every command line and the environment added to it, also into a
// shared timeline when given one; answers with the status set for the line's
// first word (0 when none is set).
class RecordingRunner : public platform::CommandRunner {
 public:
  explicit RecordingRunner(std::vector<std::string>* timeline = nullptr) : timeline_(timeline) {}
  std::vector<std::string> lines;
  std::vector<std::vector<std::string>> environments;
  std::map<std::string, int> statuses;
  using CommandRunner::run;
  int run(const std::string& commandLine, const std::vector<std::string>& environment) override {
    lines.push_back(commandLine);
    environments.push_back(environment);
    if (timeline_) timeline_->push_back("run " + commandLine);
    const auto status = statuses.find(commandLine.substr(0, commandLine.find(' ')));
    return status == statuses.end() ? 0 : status->second;
  }

 private:
  std::vector<std::string>* timeline_;
};

// Reads `now`; every nap moves it on by `step`, wrapping at midnight as the
// real clock does, and counts itself (also into a timeline when given one).
class SteppingClock : public platform::Clock {
 public:
  SteppingClock(double start, double step, std::vector<std::string>* timeline = nullptr)
      : now(start), step_(step), timeline_(timeline) {}
  double now;
  int naps = 0;
  double secondsSinceMidnight() override { return now; }
  void nap() override {
    ++naps;
    now = std::fmod(now + step_, 86400.0);
    if (timeline_) timeline_->push_back("nap");
  }

 private:
  double step_;
  std::vector<std::string>* timeline_;
};

}  // namespace tarvo::testing
