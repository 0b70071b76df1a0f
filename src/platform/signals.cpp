// The signal flag behind the interrupt key and every other signal that would
// end the program, the check that turns it into tarvo::Interrupted, the
// terminal put back before a fault's signal ends it, and the terminal
// hand-over around a job-control stop.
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

void handle(int signal, void (*handler)(int), int flags = 0);

// abort() and a SIGABRT from outside: the program cannot go on in order, so
// the terminal is restored here and the program ends at once.
extern "C" void onAbort(int signal) {
  emergencyRestore();
  _exit(128 + signal);
}

// The signals whose default action ends the program, besides the interrupt
// key, SIGTERM and SIGHUP: each ends tarvo in order as those do, so the
// terminal is left as it was found and the exit status is 128 + the signal.
// The real-time signals (SIGRTMIN to SIGRTMAX) are among them too.
constexpr int kOtherEndingSignals[] = {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                                       SIGXCPU, SIGXFSZ, SIGPWR,  SIGIO,   SIGSTKFLT};

// The signals of a fault in the program itself (or sent as if): nothing can
// go on in order, so the terminal is put back here and the signal does what
// it would have done without the handler, a core file included.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

// The crash handler's own stack, so that a stack overflow still reaches it.
alignas(16) char crashStack[64 * 1024];

extern "C" void onCrash(int signal) {
  emergencyRestore();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  // Blocked while this handler runs: it comes again once the handler returns,
  // or the faulting instruction runs again, and ends the program either way.
  ::raise(signal);
}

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

void handle(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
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
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
    if (!ignoredAtStart(signal)) handle(signal, onEndingSignal);
  stack_t alternate{};
  alternate.ss_sp = crashStack;
  alternate.ss_size = sizeof crashStack;
  const bool onOwnStack = sigaltstack(&alternate, nullptr) == 0;
  for (int signal : kCrashSignals) handle(signal, onCrash, onOwnStack ? SA_ONSTACK : 0);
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
