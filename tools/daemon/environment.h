// Settings the sound tools take from the environment, since the program that starts them fixes
// their command lines: the base rate, the sound source or sink, the run directory, logging,
// the speech processor.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/options.h"
#include "protocol/tool_protocol.h"

namespace sndtools {

// Looks up one environment variable; nullopt when it is unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment.
EnvLookup process_environment();

constexpr int kDefaultBaseRate = 11025;  // Hz

// SNDTOOLS_RATE: the base sample rate in Hz, 11025..192000; 11025 when unset or empty.
int base_rate(const EnvLookup& env);

// Where a tool's audio comes from or goes to.
struct Endpoint {
  enum class Kind { Default, Device, File };
  Kind kind = Kind::Default;
  // The device's name for Default ("default") and Device (an ALSA PCM name, or the sound
  // server's as pulse:NAME); the path for File.
  std::string name;
};

// Reads "default", "device:NAME", "pulse:NAME" (the device pulse:NAME) or "file:PATH";
// `variable` names the source of the text for the error message.
Endpoint parse_endpoint(std::string_view text, std::string_view variable);

// The side the tool faces: as SNDTOOLS_SIDE says ("voice" or "radio"), which tarvo sets for
// every tool it starts; for a tool started without it, the voice side is the one at /dec=4
// /fc=1450 and everything else faces the radio. Throws a usage ToolError for another value.
protocol::Side tool_side(const ToolOptions& options, const EnvLookup& env);

// SNDINPUT_SOURCE or SNDOUTPT_SINK when set; otherwise SNDTOOLS_VOICE_DEVICE or
// SNDTOOLS_RADIO_DEVICE, by side, when set; otherwise the default device.
Endpoint choose_endpoint(Tool tool, protocol::Side side, const EnvLookup& env);

// SNDTOOLS_RUNDIR, else $XDG_RUNTIME_DIR/tarvo, else /tmp/tarvo-<uid>.
std::string run_directory(const EnvLookup& env, unsigned uid);

// SNDTOOLS_AFC: whether sndinput on the radio side follows the received band (on, the default
// when unset or empty) or leaves it where it is (off). Throws a usage ToolError for another
// value.
bool frequency_correction_wanted(const EnvLookup& env);

// Whether SNDTOOLS_LOG asks for a log file.
bool logging_wanted(const EnvLookup& env);

// SNDTOOLS_PROCESSOR: the speech processor's amount in dB, or nullopt for none. "off" (any
// case), empty or unset: none; "on": SpeechProcessor::kDefaultAmountDb; a number of dB from
// SpeechProcessor::kMinAmountDb to kMaxAmountDb. Throws a usage ToolError otherwise.
std::optional<double> processor_amount(const EnvLookup& env);

// Checks the options against the base rate: the centre frequency must lie below half of it.
void check_against_rate(const ToolOptions& options, int rate);

}  // namespace sndtools
