// tarvo's entry: the banner, the command line, the key help, then the mode
// loop until "q". An error stop is reported and ends with status 1, the
// interrupt key with 130, any other ending signal with 128 + signal; the terminal
// is put back as it was found on every one of these ways out.
#include <csignal>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <string>

#include "control/engine_pass.h"
#include "control/error_report.h"
#include "control/mode_controller.h"
#include "control/startup.h"
#include "dsp/window_table.h"
#include "platform/directory_lock.h"
#include "platform/file_system.h"
#include "platform/process_runner.h"
#include "platform/signals.h"
#include "platform/system_clock.h"
#include "platform/terminal.h"
#include "tarvo/error.h"

namespace {

using tarvo::platform::Console;

constexpr int kStatusErrorStop = 1;

// The refusal of a second tarvo: the directory and who holds it.
std::string inUseText(const tarvo::platform::LockHolder& holder) {
  std::string who = "another process";
  if (holder.pid > 0) {
    who = (holder.program.empty() ? "process " : holder.program + ", process ") +
          std::to_string(holder.pid);
  }
  return "The exchange directory " + holder.directory + " is in use by " + who +
         ": one tarvo per directory.";
}

int statusForSignal(int signal) {
  return signal == SIGINT ? 130 : 128 + signal;
}

// Runs the report that ends the program; a signal during it (while the report
// waits for a key, say) ends the program at once.
int endWithReport(const std::function<void()>& report, int status) {
  try {
    report();
    return status;
  } catch (const tarvo::Interrupted& interrupted) {
    return statusForSignal(interrupted.signal);
  }
}

int runProgram(int argc, const char* const* argv, Console& console) {
  using namespace tarvo;
  try {
    console.print(kBanner);
    console.newLine();
    if (wantsUsage(argc, argv)) {
      console.print(usageText());
      return 0;
    }
    Settings settings = parseCommandTail(commandTail(argc, argv));
    // Two tarvo in one exchange directory would stop each other's tools and
    // take each other's files: the second is refused before it starts any.
    platform::DirectoryLocks locks;
    if (const auto holder = locks.lock({settings.inputFile, settings.outputFile})) {
      console.print(inUseText(*holder));
      console.newLine();
      return kStatusErrorStop;
    }
    WindowTable window = initialWindowTable();
    console.print(kKeyHelp);
    console.newLine();

    platform::ProcessRunner runner;
    const std::unique_ptr<platform::Clock> clock = platform::clockFromEnvironment();
    ControllerPorts ports{console, runner, *clock, enginePass(console),
                          [](const std::string& path) { platform::removeFile(path); }};
    runModeController(settings, std::move(window), ports);
    return 0;
  } catch (const Error& error) {
    return endWithReport([&] { reportError(console, error); }, kStatusErrorStop);
  } catch (const Interrupted& interrupted) {
    if (interrupted.signal != SIGINT) return statusForSignal(interrupted.signal);
    return endWithReport([&] { reportInterrupt(console); }, statusForSignal(SIGINT));
  } catch (const std::bad_alloc&) {
    // The buffers are the program's strings: their storage ran out.
    const Error error(kOutOfStringSpace, "Speicher");
    return endWithReport([&] { reportError(console, error); }, kStatusErrorStop);
  } catch (const std::exception& failure) {
    // A library call refused its arguments (a length or an index).
    const Error error(kIllegalCall, failure.what());
    return endWithReport([&] { reportError(console, error); }, kStatusErrorStop);
  }
}

}  // namespace

int main(int argc, char** argv) {
  tarvo::platform::installSignalHandlers();
  std::set_terminate([] {
    tarvo::platform::emergencyRestore();
    std::abort();
  });
  tarvo::platform::Terminal console;
  return runProgram(argc, argv, console);
}
