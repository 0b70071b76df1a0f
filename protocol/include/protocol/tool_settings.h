// The environment variables tarvo and its two sound tools read, declared once: each one's name,
// the values it takes, what holds when it is unset, which programs read it and one line of help.
// The tools' parsers take the names from here, the three --help texts render their environment
// part from it, and a contract test holds the man pages and the sources to it.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace protocol {

// The three programs, as bits of a set of readers.
enum class Program : unsigned { Tarvo = 1, Sndinput = 2, Sndoutpt = 4 };

// The set of the programs given.
template <typename... Programs>
constexpr unsigned read_by(Programs... programs) {
  return (static_cast<unsigned>(programs) | ...);
}

std::string_view program_name(Program program);

// One name for every variable of the table, in the table's order.
enum class Variable : size_t {
  SearchPath,           // PATH
  InputSource,          // SNDINPUT_SOURCE
  OutputSink,           // SNDOUTPT_SINK
  VoiceDevice,          // SNDTOOLS_VOICE_DEVICE
  RadioDevice,          // SNDTOOLS_RADIO_DEVICE
  Side,                 // SNDTOOLS_SIDE
  Ptt,                  // SNDTOOLS_PTT
  PttLead,              // SNDTOOLS_PTT_LEAD
  Rate,                 // SNDTOOLS_RATE
  RunDirectory,         // SNDTOOLS_RUNDIR
  RuntimeDirectory,     // XDG_RUNTIME_DIR
  Log,                  // SNDTOOLS_LOG
  FrequencyCorrection,  // SNDTOOLS_AFC
  Processor,            // SNDTOOLS_PROCESSOR
  ClockStart,           // TARVO_TEST_CLOCK_START
};

struct ToolSetting {
  Variable id;
  std::string_view name;     // the variable's name
  unsigned readers;          // the Programs that read it, or-ed together
  std::string_view purpose;  // what it sets, one line of help
  std::string_view values;   // the values it takes
  std::string_view unset;    // what holds when it is unset (or empty, for all but PATH)
  bool listed = true;        // in --help and the man pages; a test hook is not
};

// A help text reads "purpose: values; unset: unset", wrapped.
inline constexpr std::array<ToolSetting, 15> kToolSettings{{
    {Variable::SearchPath, "PATH", read_by(Program::Tarvo),
     "where the sound tools are looked up; one found nowhere on it is run from tarvo's own "
     "directory",
     "directories joined by colons", "/bin:/usr/bin"},
    {Variable::InputSource, "SNDINPUT_SOURCE", read_by(Program::Sndinput),
     "where the capture comes from",
     "default, device:NAME, pulse:NAME or file:PATH (a sound file, resampled to the base rate)",
     "the side's device (SNDTOOLS_VOICE_DEVICE or SNDTOOLS_RADIO_DEVICE), else default"},
    {Variable::OutputSink, "SNDOUTPT_SINK", read_by(Program::Sndoutpt), "where the playback goes",
     "default, device:NAME, pulse:NAME or file:PATH (a 16-bit sound file: WAV, or FLAC, AIFF, "
     "AU by its name's ending; complete once stopped)",
     "the side's device (SNDTOOLS_VOICE_DEVICE or SNDTOOLS_RADIO_DEVICE), else default"},
    {Variable::VoiceDevice, "SNDTOOLS_VOICE_DEVICE", read_by(Program::Sndinput, Program::Sndoutpt),
     "device of the voice side (the headset) when SNDINPUT_SOURCE or SNDOUTPT_SINK is unset",
     "default, an ALSA PCM name, pulse:NAME or pulse:SOURCE,SINK", "default"},
    {Variable::RadioDevice, "SNDTOOLS_RADIO_DEVICE", read_by(Program::Sndinput, Program::Sndoutpt),
     "device of the radio side when SNDINPUT_SOURCE or SNDOUTPT_SINK is unset",
     "default, an ALSA PCM name, pulse:NAME or pulse:SOURCE,SINK", "default"},
    {Variable::Side, "SNDTOOLS_SIDE", read_by(Program::Sndinput, Program::Sndoutpt),
     "the side the tool faces, set by tarvo for every tool it starts", "voice or radio",
     "the voice side is /dec=4 /fc=1450, all else the radio"},
    {Variable::Ptt, "SNDTOOLS_PTT", read_by(Program::Sndoutpt),
     "keys the transmitter on the radio side",
     "rigctld:HOST:PORT, serial:DEVICE:rts or serial:DEVICE:dtr, and :invert after a serial "
     "line to lower it while keyed",
     "the radio's VOX keys it"},
    {Variable::PttLead, "SNDTOOLS_PTT_LEAD", read_by(Program::Sndoutpt),
     "milliseconds from the key to the first audio, for the radio's relays to settle", "0 to 1000",
     "50"},
    {Variable::Rate, "SNDTOOLS_RATE", read_by(Program::Sndinput, Program::Sndoutpt),
     "base sample rate in Hz", "11025 to 192000", "11025"},
    {Variable::RunDirectory, "SNDTOOLS_RUNDIR", read_by(Program::Sndinput, Program::Sndoutpt),
     "directory of the tools' pid and log files, the user's own with mode 0700", "a directory",
     "$XDG_RUNTIME_DIR/tarvo, else /tmp/tarvo-<uid>"},
    {Variable::RuntimeDirectory, "XDG_RUNTIME_DIR", read_by(Program::Sndinput, Program::Sndoutpt),
     "the user's runtime directory, which holds the run directory when SNDTOOLS_RUNDIR is unset",
     "a directory", "/tmp/tarvo-<uid> is the run directory"},
    {Variable::Log, "SNDTOOLS_LOG", read_by(Program::Sndinput, Program::Sndoutpt),
     "log everything, not only errors, to sndinput.log or sndoutpt.log in the run directory",
     "any text", "errors only"},
    {Variable::FrequencyCorrection, "SNDTOOLS_AFC", read_by(Program::Sndinput),
     "on the radio side, finds how far the received narrow band sits from its centre and "
     "follows it (the voice side is never corrected)",
     "on or off", "on"},
    {Variable::Processor, "SNDTOOLS_PROCESSOR", read_by(Program::Sndoutpt),
     "the speech processor on transmit (radio side only): more average power for the same peak, "
     "inside the narrow band",
     "off, on (16 dB) or how hard its limiter is driven, in dB from 1 to 24", "off"},
    {Variable::ClockStart, "TARVO_TEST_CLOCK_START", read_by(Program::Tarvo),
     "test hook: the clock's first reading", "seconds since midnight, below 86400",
     "the time of day", false},
}};

constexpr bool table_in_order() {
  for (size_t k = 0; k < kToolSettings.size(); ++k) {
    if (static_cast<size_t>(kToolSettings[k].id) != k) return false;
  }
  return true;
}
static_assert(table_in_order(), "kToolSettings holds its rows in the order of Variable");

constexpr const ToolSetting& tool_setting(Variable id) {
  return kToolSettings[static_cast<size_t>(id)];
}

// The variable's name, for the code that reads it.
constexpr std::string_view variable_name(Variable id) {
  return tool_setting(id).name;
}

constexpr bool reads(const ToolSetting& setting, Program program) {
  return (setting.readers & static_cast<unsigned>(program)) != 0;
}

// The environment part of a program's --help: "Environment:" and an entry for every listed
// variable it reads. tarvo's lists every listed variable, each with the programs that read it,
// since tarvo's user sets the tools' variables too. No line is longer than 78 characters.
std::string environment_help(Program program);

}  // namespace protocol
