// The signal flag behind the interrupt key and every other signal that would
// end the program, the check
// that turns it into tarvo::Interrupted, and the terminal hand-over around a
// job-control stop.
#include "platform/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "tarvo/error.h"

namespace tarvo::platform {

namespace {

volatile sig_atomic_t pendingSignal = 0;
// The self-pipe: the handler writes a byte, waits poll the read end.
int wakeRead = -1;
int wakeWrite = -1;
std::atomic<void (*)()> restoreHook{nullptr};
std::atomic<void (*)()> resumeHook{nullptr};

void resumeTerminal() {
  if (void (*resume)() = resumeHook.load()) resume();
}

extern "C" void onEndingSignal(int signal) {
  if (pendingSignal != 0) {
    // The first one was not acted on yet: the program is stuck somewhere that
    // does not look. End now, leaving the terminal as it was found.
    emergencyRestore();
    _exit(128 + signal);
  }
  pendingSignal = signal;
  if (wakeWrite >= 0) {
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeWrite, &byte, 1);
    errno = savedErrno;
  }
}

void handle(int signal, void (*handler)(int));

// abort() and a SIGABRT from outside: the program cannot go on in order, so
// the terminal is restored here and the program ends at once.
extern "C" void onAbort(int signal) {
  emergencyRestore();
  _exit(128 + signal);
}

// The signals whose default action ends the program, besides the interrupt
// key, SIGTERM and SIGHUP: each ends tarvo in order as those do, so the
// terminal is left as it was found and the exit status is 128 + the signal.
constexpr int kOtherEndingSignals[] = {SIGQUIT,   SIGUSR1, SIGUSR2, SIGALRM,
                                       SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ};

// Ctrl+Z: the terminal as it was found while stopped, then stop for real.
extern "C" void onStop(int) {
  const int savedErrno = errno;
  emergencyRestore();
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, nullptr);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
  ::raise(SIGTSTP);  // stopped here until continued
  handle(SIGTSTP, onStop);
  resumeTerminal();
  errno = savedErrno;
}

// Continued (after a stop from anywhere, SIGSTOP included).
extern "C" void onContinue(int) {
  const int savedErrno = errno;
  resumeTerminal();
  errno = savedErrno;
}

void handle(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(signal, &action, nullptr);
}

bool ignoredAtStart(int signal) {
  struct sigaction current {};
  sigaction(signal, nullptr, &current);
  return current.sa_handler == SIG_IGN;
}

}  // namespace

void installSignalHandlers() {
  int ends[2];
  if (wakeRead < 0 && ::pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0) {
    wakeRead = ends[0];
    wakeWrite = ends[1];
  }
  for (int signal : {SIGINT, SIGTERM, SIGHUP})
    if (!ignoredAtStart(signal)) handle(signal, onEndingSignal);
  for (int signal : kOtherEndingSignals)
    if (!ignoredAtStart(signal)) handle(signal, onEndingSignal);
  handle(SIGABRT, onAbort);
  if (!ignoredAtStart(SIGTSTP)) handle(SIGTSTP, onStop);
  handle(SIGCONT, onContinue);
  handle(SIGPIPE, SIG_IGN);
}

void throwIfInterrupted() {
  const int signal = pendingSignal;
  if (signal == 0) return;
  pendingSignal = 0;
  if (wakeRead >= 0) {
    char bytes[16];
    while (::read(wakeRead, bytes, sizeof bytes) > 0) {
    }
  }
  throw Interrupted{signal};
}

int signalDescriptor() {
  return wakeRead;
}

void setTerminalHooks(TerminalHooks hooks) {
  restoreHook.store(hooks.restore);
  resumeHook.store(hooks.resume);
}

void emergencyRestore() {
  if (void (*restore)() = restoreHook.load()) restore();
}

}  // namespace tarvo::platform
