// The signals that end the program: the interrupt key (SIGINT), SIGTERM,
// SIGHUP and the others whose default would end it (the real-time signals
// among them) only note that they came; the program acts on them at its next
// step (SIGABRT ends it at once). The signals of a fault (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGTRAP, SIGSYS) put the terminal back as it was found and
// then end the program as they would without a handler.
// Job control (Ctrl+Z, then fg) puts the terminal back as it was found while
// the program is stopped, and takes it over again when it goes on.
#pragma once

namespace tarvo::platform {

// Installs the handlers (without SA_RESTART, so a blocking read or wait
// returns and its caller can look at the flag) and ignores SIGPIPE, so a
// closed console only makes writes fail. A signal that was ignored when the
// program started (nohup, a background job of a script) stays ignored.
void installSignalHandlers();

// Throws tarvo::Interrupted{signal} when one of the three signals has come
// since the last call that threw; otherwise returns at once.
void throwIfInterrupted();

// A descriptor that becomes readable when one of the three signals comes, so
// a blocking wait can include it and never miss a signal that arrives just
// before it starts blocking; -1 before installSignalHandlers().
int signalDescriptor();

// What the terminal layer does from inside a signal handler, so only
// async-signal-safe calls: restore puts the terminal back as it was found
// (before the program stops, or ends at once because a second signal came
// before the first was acted on); resume takes it over again after a stop.
struct TerminalHooks {
  void (*restore)() = nullptr;
  void (*resume)() = nullptr;
};
void setTerminalHooks(TerminalHooks hooks);

// Puts the terminal back through the registered hook, if any. For the last
// ways out that skip destructors (std::terminate).
void emergencyRestore();

}  // namespace tarvo::platform
