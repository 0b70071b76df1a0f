// The signal flag behind the interrupt key, SIGTERM and SIGHUP, and the check
// that turns it into tarvo::Interrupted.
#include "platform/signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "tarvo/error.h"

namespace tarvo::platform {

namespace {

volatile sig_atomic_t pendingSignal = 0;
std::atomic<EmergencyRestore> restoreHook{nullptr};

extern "C" void onSignal(int signal) {
  if (pendingSignal != 0) {
    // The first one was not acted on yet: the program is stuck somewhere that
    // does not look. End now, leaving the terminal as it was found.
    emergencyRestore();
    _exit(128 + signal);
  }
  pendingSignal = signal;
}

}  // namespace

void installSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

void throwIfInterrupted() {
  const int signal = pendingSignal;
  if (signal == 0) return;
  pendingSignal = 0;
  throw Interrupted{signal};
}

void setEmergencyRestore(EmergencyRestore restore) {
  restoreHook.store(restore);
}

void emergencyRestore() {
  if (EmergencyRestore restore = restoreHook.load()) restore();
}

}  // namespace tarvo::platform
