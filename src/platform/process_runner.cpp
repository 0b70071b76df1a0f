// Starts tool processes with fork and execvp, waiting for them or leaving
// them detached after a double fork; a tool PATH lacks is run from beside tarvo.
#include "platform/process_runner.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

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

[[noreturn]] void execTool(const char* program, char* const* argv, char* const* envp) {
  execvpe(program, argv, envp);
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

bool isRunnableFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The directory of tarvo's own executable; empty when it cannot be told.
std::string ownDirectory() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  const std::string_view text(path, static_cast<size_t>(length));
  return std::string(text.substr(0, text.rfind('/')));
}

// What to exec for a command's first word: the word itself when it holds a slash or PATH has
// such a program (execvpe searches PATH as ever, so a tool on PATH wins); else the program of
// that name beside tarvo's executable, when there is one, so a fresh build runs its own tools.
std::string programFor(const std::string& word) {
  if (word.find('/') != std::string::npos) return word;
  const char* path = std::getenv("PATH");
  const std::string_view directories = path != nullptr ? path : "/bin:/usr/bin";  // execvpe's
  for (size_t at = 0; at <= directories.size();) {
    const size_t end = std::min(directories.find(':', at), directories.size());
    const std::string directory(directories.substr(at, end - at));  // empty: the current one
    if (isRunnableFile((directory.empty() ? "." : directory) + "/" + word)) return word;
    at = end + 1;
  }
  const std::string own = ownDirectory();
  if (!own.empty() && isRunnableFile(own + "/" + word)) return own + "/" + word;
  return word;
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
  const std::string program = programFor(words.front());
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
      execTool(program.c_str(), argv.data(), envp.data());
    }
    // Detached: a new session, and a second fork so the tool is no child of
    // tarvo's and no session leader that could take a controlling terminal.
    setsid();
    const pid_t tool = fork();
    if (tool < 0) _exit(kNoProcessStatus);
    if (tool > 0) _exit(0);
    execTool(program.c_str(), argv.data(), envp.data());
  }
  if (!detached) setpgid(child, child);  // also here, so no signal can come before the child's
  const int status = waitFor(child);
  if (detached && WIFEXITED(status) && WEXITSTATUS(status) == kNoProcessStatus)
    raise(kOutOfMemory, "Werkzeug starten");
  return detached ? kNotWaited : exitStatusOf(status);
}

}  // namespace tarvo::platform
