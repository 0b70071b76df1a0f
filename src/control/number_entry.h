// Reading a new bandwidth factor or centre frequency from one typed line:
// the prompt and "? " at the cursor, the line with echo and editing, and the
// prompt again after an invalid or out-of-range line. Nothing is stored
// until a valid line comes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/console.h"

namespace tarvo {

constexpr const char* kFactorPrompt = " bandwidth factor ";
constexpr const char* kFrequencyPrompt = " center frequency ";
constexpr const char* kRedoText = "Korrigieren Sie die Eingabe";
constexpr const char* kOverflowText = "Überlauf";
constexpr size_t kMaxEntryChars = 255;

// A whole number, rounded halves to even, -32768..32767; blanks give 0.
int16_t enterFactor(platform::Console& console);

// A frequency in Hz as a 32-bit float; blanks give 0.
float enterFrequency(platform::Console& console);

}  // namespace tarvo
