// What both tools share around their work: the command line, --help, --list-devices, /quit,
// /wait, and the start in a background process that reports back; each tool adds how it opens
// its source or sink and how it runs.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "daemon/environment.h"
#include "daemon/options.h"
#include "daemon/tool_log.h"
#include "ptt/ptt_setting.h"
#include "sound_io/wakeup.h"

namespace sndtools {

// Everything a tool's work is built from, checked before the background process starts.
struct WorkerSetup {
  Tool tool;
  ToolOptions options;
  int rate;             // base rate, Hz
  protocol::Side side;  // which side of the pass the tool faces
  Endpoint endpoint;
  PttSetting ptt;  // sndoutpt on the radio side: how it keys the transmitter; else Kind::None
  // sndoutpt on the radio side: the speech processor's amount in dB; else none.
  std::optional<double> processor_db;
  // sndinput on the radio side: whether it follows the received band's offset; else false.
  bool frequency_correction = false;
  // Called by a worker whose source ends (a sound file) once all of it has been taken: what
  // /wait returns on. Set by the background process; throws ToolError.
  std::function<void()> through = [] {};
  // Called by sndoutpt when it ends with the transmitter perhaps still keyed (its last unkey
  // failed), with the failure: what the stop command reports; with an empty problem when a
  // later try unkeyed after all, which clears it. Set by the background process; throws
  // ToolError.
  std::function<void(const std::string& problem)> left_keyed = [](const std::string&) {};
};

// The work of one background process: built (opening its device or file) before the start
// command returns, run afterwards until a stop signal arrives or the work fails.
class Worker {
 public:
  virtual ~Worker() = default;
  // Returns the exit status; throws ToolError when the work fails.
  virtual int run(StopSignals& stop) = 0;
};

// Builds the tool's worker; throws ToolError when the source or sink cannot be opened.
using OpenWorker = std::unique_ptr<Worker> (*)(const WorkerSetup& setup, ToolLog& log);

// The whole program of one tool. Returns the exit status: 0, 1 after a failure, 2 after a
// usage error.
int tool_main(Tool tool, int argc, char** argv, OpenWorker open_worker);

}  // namespace sndtools
