// Starts tool processes with fork and execvp, waiting for them or leaving
// them detached after a double fork.
#include "platform/process_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/signals.h"
#include "tarvo/error.h"
#include "tarvo/settings.h"

namespace tarvo::platform {

namespace {

// The exit status of the middle process of a detached start when it could
// not fork the tool itself.
constexpr int kNoProcessStatus = 125;

// What every tool process does before exec: only standard output and error
// stay from tarvo; input comes from /dev/null; the signals tarvo ignores or
// blocks are given back their defaults. Only async-signal-safe calls.
void prepareChild() {
  const int devNull = open("/dev/null", O_RDONLY);
  if (devNull >= 0) {
    dup2(devNull, STDIN_FILENO);
    if (devNull != STDIN_FILENO) close(devNull);
  }
  close_range(3, ~0u, 0);
  signal(SIGPIPE, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

[[noreturn]] void execTool(char* const* argv, char* const* envp) {
  execvpe(argv[0], argv, envp);
  _exit(127);  // not found or not runnable: the pass just waits for input
}

// Waits for a child, seeing the interrupt key and the terminating signals
// while it does.
int waitFor(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return 0;
    throwIfInterrupted();
  }
  return status;
}

// tarvo's environment with the added entries in place of those of the same
// name: built before the fork, since the child may only make safe calls.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& added) {
  std::vector<std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    const bool replaced = std::any_of(added.begin(), added.end(), [&](const std::string& a) {
      return std::string_view(a).substr(0, a.find('=')) == name;
    });
    if (!replaced) merged.emplace_back(text);
  }
  merged.insert(merged.end(), added.begin(), added.end());
  return merged;
}

int exitStatusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 0;
}

}  // namespace

std::vector<std::string> splitWords(std::string_view commandLine) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < commandLine.size()) {
    const size_t start = commandLine.find_first_not_of(' ', at);
    if (start == std::string_view::npos) break;
    const size_t end = std::min(commandLine.find(' ', start), commandLine.size());
    words.emplace_back(commandLine.substr(start, end - start));
    at = end;
  }
  return words;
}

int ProcessRunner::run(const std::string& commandLine,
                       const std::vector<std::string>& environment) {
  const std::string_view prefix = kDetachPrefix;
  const bool detached = std::string_view(commandLine).starts_with(prefix);
  std::vector<std::string> words =
      splitWords(detached ? std::string_view(commandLine).substr(prefix.size()) : commandLine);
  if (words.empty()) return kNotWaited;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> entries = mergedEnvironment(environment);
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  const pid_t child = fork();
  if (child < 0) raise(kOutOfMemory, "Werkzeug starten");
  if (child == 0) {
    prepareChild();
    if (!detached) {
      setpgid(0, 0);
      execTool(argv.data(), envp.data());
    }
    // Detached: a new session, and a second fork so the tool is no child of
    // tarvo's and no session leader that could take a controlling terminal.
    setsid();
    const pid_t tool = fork();
    if (tool < 0) _exit(kNoProcessStatus);
    if (tool > 0) _exit(0);
    execTool(argv.data(), envp.data());
  }
  if (!detached) setpgid(child, child);  // also here, so no signal can come before the child's
  const int status = waitFor(child);
  if (detached && WIFEXITED(status) && WEXITSTATUS(status) == kNoProcessStatus)
    raise(kOutOfMemory, "Werkzeug starten");
  return detached ? kNotWaited : exitStatusOf(status);
}

}  // namespace tarvo::platform
