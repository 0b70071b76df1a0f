// Part of tarvo's core vocabulary, shared by its control, dsp and exchange code.
// The user's settings: filled from fixed defaults and the command line at
// start-up, changed by the "b" and "f" keys between passes.
#pragma once

#include <cstdint>
#include <string>

namespace tarvo {

// Directions of a pass, and the request to end the program. The mode is a
// plain 16-bit number because Enter swaps it as 3 - mode.
constexpr int16_t kModeQuit = 0;
constexpr int16_t kModeReceive = 1;
constexpr int16_t kModeTransmit = 2;

// The exchange directory the default file names are joined with.
constexpr const char* kWorkingDirectory = "audio/";

// The start prefix that "/xp" selects: start each tool detached.
constexpr const char* kDetachPrefix = "cmd /c start ";

struct Settings {
  int16_t factor = 3;    // bandwidth factor, whole number; 0 stops the next pass
  int16_t period = 24;   // grain hop on the narrow side, in samples
  float window = 1.25f;  // grain length in grain hops of the wide side
  float freq = 1750.0f;  // centre of the narrow band, Hz
  float scale = 1.0f;    // window table gain (1024 x scale at the peak)
  int16_t mode = kModeReceive;
  std::string prefix;  // "" or kDetachPrefix
  std::string inputFile = std::string(kWorkingDirectory) + "in.dat";
  std::string outputFile = std::string(kWorkingDirectory) + "out.dat";
};

}  // namespace tarvo
