// Part of tarvo's core vocabulary, shared by its control, dsp and exchange code.
// The error trap: around exactly three groups of file operations (the input
// probe, the publishing rename, the deletes of the stop sequence) a failure
// does not stop the program; file-not-found also clears the fileFound flag.
#pragma once

#include "tarvo/error.h"
#include "tarvo/pass_state.h"

namespace tarvo {

// The trap's rule for a failure with the given error number (0: none).
// Operations that fail on every pass of the intake's wait report their error
// as a number instead of throwing, and go through this directly.
inline void passOver(PassState& state, int errorNumber) {
  if (errorNumber == kFileNotFound) state.fileFound = 0;
}

// Runs one operation with the trap on. Execution goes on after it whatever
// happened; the error, if any, is passed over.
template <class Operation>
void trapped(PassState& state, Operation&& operation) {
  try {
    operation();
  } catch (const Error& error) {
    passOver(state, error.number());
  }
}

}  // namespace tarvo
