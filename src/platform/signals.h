// The signals that end the program: the interrupt key (SIGINT), SIGTERM and
// SIGHUP only note that they came; the program acts on them at its next step.
#pragma once

namespace tarvo::platform {

// Installs the handlers (without SA_RESTART, so a blocking read or wait
// returns and its caller can look at the flag) and ignores SIGPIPE, so a
// closed console only makes writes fail.
void installSignalHandlers();

// Throws tarvo::Interrupted{signal} when one of the three signals has come
// since the last call that threw; otherwise returns at once.
void throwIfInterrupted();

// Called from the signal handler when a second signal comes before the first
// was acted on, just before the program ends at once with 128 + signal. It
// must only make async-signal-safe calls (the terminal's tcsetattr).
using EmergencyRestore = void (*)();
void setEmergencyRestore(EmergencyRestore restore);

// Puts the terminal back through the registered restore, if any. For the
// last ways out that skip destructors (std::terminate).
void emergencyRestore();

}  // namespace tarvo::platform
