// What both tools share around their work: command line, help, device list, stop, the wait for
// a file source and start.
#include "daemon/tool_main.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <vector>

#include "base/posix_files.h"
#include "base/tool_error.h"
#include "daemon/instance.h"
#include "daemon/run_directory.h"
#include "protocol/file_take.h"
#include "sound_io/pcm_device.h"

namespace sndtools {
namespace {

constexpr int kQuitGraceMs = 2000;

void list_devices(Tool tool) {
  auto direction =
      tool == Tool::Input ? PcmDevice::Direction::Capture : PcmDevice::Direction::Playback;
  for (const SoundDevice& device : list_sound_devices(direction)) {
    std::printf("%s\n", device.name.c_str());
    if (!device.description.empty()) std::printf("    %s\n", device.description.c_str());
  }
}

std::string joined(int argc, char** argv) {
  std::string line;
  for (int k = 0; k < argc; ++k) {
    if (k > 0) line += ' ';
    line += argv[k];
  }
  return line;
}

// One line for the operator on fd: "name: message". own_line starts it with a newline, so that
// it stands on a line of its own after output that has none at its end, such as tarvo's status
// line.
void report_line(int fd, bool own_line, const std::string& name, const std::string& message) {
  const std::string line = (own_line ? "\n" : "") + name + ": " + message + "\n";
  protocol::write_all(fd, std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
}

// One line on standard error. Started by tarvo (which names the side), the line begins on a
// line of its own: tarvo's status line has no newline at its end.
void report_failure(const std::string& name, const std::string& message) {
  const bool under_tarvo = process_environment()(protocol::kSideVariable).has_value();
  report_line(STDERR_FILENO, under_tarvo, name, message);
}

// The mark an instance leaves when it ended with the transmitter perhaps still keyed: the
// failure, for the stop command.
std::string keyed_mark(const std::string& name) {
  return name + ".keyed";
}

// The failure the mark tells ("unkeying failed" when it names none), or empty when there is no
// mark.
std::string left_keyed_problem(const RunDirectory& run_dir, const std::string& name) {
  std::vector<uint8_t> bytes;
  if (protocol::take_file(run_dir.path_of(keyed_mark(name)), 4096, bytes) != 0) return "";
  std::string problem(bytes.begin(), bytes.end());
  while (!problem.empty() && problem.back() == '\n') problem.pop_back();
  return problem.empty() ? "unkeying failed" : problem;
}

// /quit: stops the running instance; 1 with its failure on standard error when it left the
// transmitter perhaps keyed, else 0.
int quit(const std::string& name, const RunDirectory& run_dir) {
  stop_instance(run_dir, name, kQuitGraceMs);
  const std::string problem = left_keyed_problem(run_dir, name);
  if (problem.empty()) return 0;
  report_line(STDERR_FILENO, false, name, "the transmitter may still be keyed: " + problem);
  return 1;
}

void start(const WorkerSetup& setup, const std::string& run_path, const std::string& command,
           OpenWorker open_worker) {
  std::string name(tool_name(setup.tool));
  std::string directory = directory_of(setup.options.file);
  if (!is_directory(directory)) throw ToolError("directory " + directory + " does not exist");
  RunDirectory run_dir = RunDirectory::create(run_path);
  // A new start replaces the running instance, unless that one serves another live station.
  refuse_other_station(run_dir, name, directory);
  stop_instance(run_dir, name, kQuitGraceMs);

  std::unique_ptr<StopSignals> signals;
  std::unique_ptr<InstanceLock> lock;
  ToolLog log;
  std::unique_ptr<Worker> worker;
  const ToolLog::Lines lines =
      logging_wanted(process_environment()) ? ToolLog::Lines::All : ToolLog::Lines::Errors;
  BackgroundJob job;
  job.open = [&] {
    signals = std::make_unique<StopSignals>();
    lock = std::make_unique<InstanceLock>(run_dir, name);
    clear_through(run_dir, name);  // an earlier instance's mark
    record_exchange(run_dir, name, directory);
    // An earlier instance that left the transmitter perhaps keyed is told, not forgotten.
    const std::string left_keyed = left_keyed_problem(run_dir, name);
    run_dir.remove_entry(keyed_mark(name));
    log = ToolLog(run_dir, name, lines);
    log.write("start: " + command);
    if (!left_keyed.empty()) {
      const std::string line =
          "the instance before this one may have left the transmitter keyed: " + left_keyed;
      log.error(line);
      report_failure(name, line);
    }
    WorkerSetup own = setup;
    own.through = [&run_dir, name] { mark_through(run_dir, name); };
    own.left_keyed = [&run_dir, name](const std::string& problem) {
      if (problem.empty()) {
        run_dir.remove_entry(keyed_mark(name));
      } else {
        run_dir.replace_file(keyed_mark(name), problem + "\n");
      }
    };
    try {
      worker = open_worker(own, log);
    } catch (const ToolError& error) {
      log.error(std::string("cannot start: ") + error.what());
      throw;
    }
  };
  // By now the start command has returned: the operator learns of an end on an error from the
  // log and from one line on the start command's standard error, if it was kept.
  job.run = [&](int error_fd) {
    int status = 1;
    log.set_operator_fd(error_fd);
    try {
      status = worker->run(*signals);
      worker.reset();
    } catch (const std::exception& error) {
      const std::string message = std::string("stopped after an error: ") + error.what();
      log.error(message);
      worker.reset();  // its destructors release the transmitter and the device with a log line
      log.to_operator(message);  // on its own row, cut to the terminal's width
      return 1;
    }
    log.write("stopped");
    return status;
  };
  start_in_background(job);
}

// /wait: 0 once the running instance's file source is through; 1 with one line on standard
// error when none runs or it ends without being through.
int wait_for_file_source(Tool tool, const EnvLookup& env) {
  const std::string name(tool_name(tool));
  std::optional<RunDirectory> run_dir =
      RunDirectory::open_existing(run_directory(env, current_user_id()));
  const PassEnd end = run_dir ? wait_for_pass_end(*run_dir, name) : PassEnd::NoInstance;
  switch (end) {
    case PassEnd::Through:
      return 0;
    case PassEnd::Ended:
      report_failure(name, "the instance ended before its file source was through");
      return 1;
    case PassEnd::NoInstance:
      break;
  }
  report_failure(name, "no instance is running");
  return 1;
}

}  // namespace

int tool_main(Tool tool, int argc, char** argv, OpenWorker open_worker) {
  std::string name(tool_name(tool));
  try {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    ToolOptions options = parse_options(tool, args);
    EnvLookup env = process_environment();
    switch (options.action) {
      case ToolOptions::Action::Help:
        std::fputs(help_text(tool).c_str(), stdout);
        return 0;
      case ToolOptions::Action::ListDevices:
        list_devices(tool);
        return 0;
      case ToolOptions::Action::Quit:
        // No run directory: nothing runs. One that is not safe is reported, not used. The
        // line carries no directory: run by a tarvo (the parent), it stops only the instance
        // of that tarvo's station, never another station's.
        if (std::optional<RunDirectory> run_dir =
                RunDirectory::open_existing(run_directory(env, current_user_id()))) {
          if (serves_other_station(*run_dir, name, parent_process())) return 0;
          return quit(name, *run_dir);
        }
        return 0;
      case ToolOptions::Action::Wait:
        return wait_for_file_source(tool, env);
      case ToolOptions::Action::Start:
        break;
    }
    const protocol::Side side = tool_side(options, env);
    WorkerSetup setup{tool, options, base_rate(env), side, choose_endpoint(tool, side, env),
                      {},   {}};
    check_against_rate(options, setup.rate);
    if (tool == Tool::Output) {
      // Checked on both sides, so a malformed setting shows on the first start of a pass; only
      // the radio side keys and processes speech.
      setup.ptt = parse_ptt_setting(env(kPttVariable).value_or(""));
      setup.ptt.lead = parse_ptt_lead(env(kPttLeadVariable).value_or(""));
      setup.processor_db = processor_amount(env);
      if (side == protocol::Side::Voice) {
        setup.ptt = {};
        setup.processor_db.reset();
      }
    } else {
      // Checked on both sides too; the voice side is never corrected.
      setup.frequency_correction =
          frequency_correction_wanted(env) && side == protocol::Side::Radio;
    }
    start(setup, run_directory(env, current_user_id()), joined(argc, argv), open_worker);
    return 0;
  } catch (const ToolError& error) {
    report_failure(name, error.what());
    return error.exit_status();
  } catch (const std::exception& error) {
    report_failure(name, error.what());
    return 1;
  }
}

}  // namespace sndtools
