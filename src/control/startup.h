// Start-up: the banner, the command tail read into Settings, the key help.
#pragma once

#include <string>
#include <string_view>

#include "tarvo/settings.h"

namespace tarvo {

constexpr const char* kBanner = "tarvo  - Narrowband SSB Voice Transmission by VELMO ";
constexpr const char* kKeyHelp =
    "press return for RX/TX, b or f to change bandwidth or center freq, q to quit";

// The command tail: the arguments after the program name joined with single
// blanks.
std::string commandTail(int argc, const char* const* argv);

// Settings from the defaults and the options found in the tail. Option names
// match in any case; file names keep the case they were typed in. A /period=
// or /factor= that rounds outside 16 bits is the overflow error.
Settings parseCommandTail(std::string_view tail);

// True when the tail asks for the usage text (-h or --help alone).
bool wantsUsage(int argc, const char* const* argv);

// The usage text printed for -h or --help.
std::string usageText();

}  // namespace tarvo
