// Command lines of sndinput and sndoutpt: the options of both tools declared in one table,
// parsed and checked before any work starts.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace sndtools {

enum class Tool { Input, Output };  // sndinput, sndoutpt

// Name of the tool's program, "sndinput" or "sndoutpt".
std::string_view tool_name(Tool tool);

struct ToolOptions {
  enum class Action { Start, Quit, Wait, Help, ListDevices };
  Action action = Action::Start;
  int dec = 0;       // /dec=: decimation factor between the base rate and the stream, 2..1024
  double fc = 0;     // /fc=: audio frequency in Hz placed at the centre of the stream, >= 0
  int chunk = 0;     // /chunk=: samples handled as one piece, 1..65536
  int maxsize = 0;   // /maxsize= (sndinput): most bytes in one published file, 4 * chunk .. 32767
  std::string file;  // /of= (sndinput) or /fn= (sndoutpt): the exchange file, >= 3 characters
};

// Parses the arguments after the program name. Empty arguments are passed over (a command line
// split at every blank yields them). Throws a usage ToolError with a one-line message for an
// unknown, repeated, malformed or missing option.
ToolOptions parse_options(Tool tool, std::span<const std::string_view> args);

// The text printed by --help: options, sample format, environment and an example line.
std::string help_text(Tool tool);

}  // namespace sndtools
