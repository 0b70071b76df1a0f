// The reports that end the program: an error stop and the interrupt key.
#pragma once

#include "platform/console.h"
#include "tarvo/error.h"

namespace tarvo {

constexpr const char* kAnyKeyPrompt = "Beliebige Taste zum Fortsetzen drücken";
constexpr const char* kInterruptedText = "*Unterbrochen*";

// New line, the message with a short note of where, new line; then, when
// neither keyboard nor console is redirected, a new line, the any-key prompt,
// a wait for a key and a new line.
void reportError(platform::Console& console, const Error& error);

// "*Unterbrochen*" at the cursor, a new line, then the same prompt and wait.
void reportInterrupt(platform::Console& console);

}  // namespace tarvo
