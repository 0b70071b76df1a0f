// Command lines of sndinput and sndoutpt: the option table, the parser and the help text.
#include "daemon/options.h"

#include <array>
#include <cmath>
#include <optional>

#include "base/ascii_case.h"
#include "base/decimal_text.h"
#include "base/tool_error.h"
#include "protocol/tool_protocol.h"
#include "protocol/tool_settings.h"

namespace sndtools {
namespace {

enum class Which { Input, Output, Both };

enum class Field { Dec, Fc, Chunk, Maxsize, File, Quit, Wait, Help, ListDevices };

struct OptionSpec {
  std::string_view name;  // as written, with "=" when it takes a value
  Field field;
  Which which;
  std::string_view help;
};

// Every option of both tools. Names are matched without regard to case.
constexpr std::array<OptionSpec, 13> kOptions{{
    {"/dec=", Field::Dec, Which::Input, "decimation factor from the base rate to the stream"},
    {"/dec=", Field::Dec, Which::Output, "interpolation factor from the stream to the base rate"},
    {"/fc=", Field::Fc, Which::Input, "audio frequency in Hz placed at the centre of the stream"},
    {"/fc=", Field::Fc, Which::Output, "audio frequency in Hz the stream's centre is played at"},
    {"/chunk=", Field::Chunk, Which::Both, "samples handled as one piece"},
    {"/maxsize=", Field::Maxsize, Which::Input, "most bytes in one published file"},
    {"/of=", Field::File, Which::Input, "file under which the samples are published"},
    {"/fn=", Field::File, Which::Output, "file the samples arrive under"},
    {"/quit", Field::Quit, Which::Both, "stop the running instance and wait until it has ended"},
    {"/wait", Field::Wait, Which::Input,
     "wait until the file source is through (its last file taken)"},
    {"--help", Field::Help, Which::Both, "show this text"},
    {"-h", Field::Help, Which::Both, ""},
    {"--list-devices", Field::ListDevices, Which::Both,
     "list the sound devices: ALSA's, then the sound server's"},
}};

bool applies(Which which, Tool tool) {
  return which == Which::Both || (which == Which::Input) == (tool == Tool::Input);
}

const OptionSpec* find_option(Tool tool, std::string_view arg, std::string_view& value) {
  for (const OptionSpec& entry : kOptions) {
    if (!applies(entry.which, tool)) continue;
    bool takes_value = entry.name.back() == '=';
    std::string_view head = takes_value ? arg.substr(0, entry.name.size()) : arg;
    if (equals_ignoring_case(head, entry.name)) {
      value = takes_value ? arg.substr(entry.name.size()) : std::string_view{};
      return &entry;
    }
  }
  return nullptr;
}

int parse_whole(std::string_view name, std::string_view text, int low, int high) {
  std::optional<double> value = parse_decimal(text);
  if (!value || *value != std::floor(*value) || *value < low || *value > high) {
    throw usage_error("option " + std::string(name) + " needs a whole number from " +
                      std::to_string(low) + " to " + std::to_string(high) + ", not \"" +
                      std::string(text) + "\"");
  }
  return static_cast<int>(*value);
}

}  // namespace

std::string_view tool_name(Tool tool) {
  return tool == Tool::Input ? "sndinput" : "sndoutpt";
}

ToolOptions parse_options(Tool tool, std::span<const std::string_view> args) {
  ToolOptions options;
  std::array<bool, static_cast<size_t>(Field::ListDevices) + 1> seen{};
  for (std::string_view arg : args) {
    if (arg.empty()) continue;
    std::string_view value;
    const OptionSpec* entry = find_option(tool, arg, value);
    if (entry == nullptr) {
      throw usage_error("unknown option \"" + std::string(arg) + "\" (see --help)");
    }
    bool& was_seen = seen[static_cast<size_t>(entry->field)];
    if (was_seen) throw usage_error("option " + std::string(entry->name) + " given twice");
    was_seen = true;
    switch (entry->field) {
      case Field::Dec:
        options.dec =
            parse_whole(entry->name, value, protocol::kMinDecimation, protocol::kMaxDecimation);
        break;
      case Field::Fc: {
        std::optional<double> fc = parse_decimal(value);
        if (!fc || *fc < 0) {
          throw usage_error("option /fc= needs a frequency in Hz of 0 or more, not \"" +
                            std::string(value) + "\"");
        }
        options.fc = *fc;
        break;
      }
      case Field::Chunk:
        options.chunk = parse_whole(entry->name, value, 1, 65536);
        break;
      case Field::Maxsize:
        // The program that takes the files stops on one of 32768 bytes or more.
        options.maxsize = parse_whole(entry->name, value, 4, protocol::kMaxFileBytes);
        break;
      case Field::File:
        if (value.size() < 3) {
          throw usage_error("option " + std::string(entry->name) +
                            " needs a file name of at least 3 characters");
        }
        options.file = std::string(value);
        break;
      case Field::Quit:
        options.action = ToolOptions::Action::Quit;
        break;
      case Field::Wait:
        options.action = ToolOptions::Action::Wait;
        break;
      case Field::Help:
        options.action = ToolOptions::Action::Help;
        break;
      case Field::ListDevices:
        options.action = ToolOptions::Action::ListDevices;
        break;
    }
  }

  if (seen[static_cast<size_t>(Field::Help)]) return options;
  int actions = seen[static_cast<size_t>(Field::Quit)] + seen[static_cast<size_t>(Field::Wait)] +
                seen[static_cast<size_t>(Field::ListDevices)];
  bool any_start_option = false;
  for (Field f : {Field::Dec, Field::Fc, Field::Chunk, Field::Maxsize, Field::File}) {
    any_start_option = any_start_option || seen[static_cast<size_t>(f)];
  }
  if (actions > 1 || (actions == 1 && any_start_option)) {
    throw usage_error("/quit, /wait and --list-devices take no other options");
  }
  if (actions == 1) return options;

  for (const OptionSpec& entry : kOptions) {
    bool needed = entry.field <= Field::File && applies(entry.which, tool);
    if (needed && !seen[static_cast<size_t>(entry.field)]) {
      throw usage_error("option " + std::string(entry.name) + " is missing (see --help)");
    }
  }
  if (tool == Tool::Input && options.maxsize < 4 * options.chunk) {
    throw usage_error("/maxsize= must hold at least one chunk: " +
                      std::to_string(4 * options.chunk) + " bytes or more");
  }
  return options;
}

std::string help_text(Tool tool) {
  std::string name(tool_name(tool));
  std::string text;
  if (tool == Tool::Input) {
    text = "Usage: " + name +
           " /dec=D /fc=F /chunk=C /maxsize=M /of=FILE\n"
           "       " +
           name +
           " /quit\n\n"
           "Captures audio at the base rate, mixes the frequency F down to 0 Hz, keeps\n"
           "the band of +-4200/D Hz around it and writes it decimated by D as samples,\n"
           "in whole chunks of C samples, to FILE's staging name (FILE with \"tmp\" in\n"
           "place of its last three characters). The staging file is renamed to FILE\n"
           "whenever FILE is absent; no published file exceeds M bytes.\n";
  } else {
    text = "Usage: " + name +
           " /dec=D /fc=F /chunk=C /fn=FILE\n"
           "       " +
           name +
           " /quit\n\n"
           "Waits for FILE to appear, reads it whole and deletes it; interpolates the\n"
           "samples by D to the base rate, keeping +-4200/D Hz, mixes 0 Hz up to the\n"
           "frequency F and plays the real part. Plays silence while nothing is queued.\n";
  }
  text +=
      "\nThe start command returns once the background process has opened its sound\n"
      "device or file; a start while an instance runs replaces it.\n\n"
      "Sample format: one sample is 4 bytes: I, then Q, each a signed 16-bit\n"
      "little-endian integer; files carry consecutive stretches of one stream.\n\nOptions:\n";
  for (const OptionSpec& entry : kOptions) {
    if (!applies(entry.which, tool) || entry.help.empty()) continue;
    std::string label(entry.name);
    if (label.back() == '=') label += entry.field == Field::File ? "FILE" : "N";
    label.resize(std::max<size_t>(label.size() + 1, 18), ' ');
    text += "  " + label + std::string(entry.help) + "\n";
  }
  text += std::string(
              "\nDevice names:\n"
              "  default          the default sound device\n"
              "  NAME             an ALSA PCM name, e.g. plughw:CARD=CODEC,DEV=0\n"
              "  pulse:NAME       the sound server's (PulseAudio, PipeWire) ") +
          (tool == Tool::Input ? "source" : "sink") +
          " NAME, as\n"
          "                   --list-devices or pactl list short " +
          (tool == Tool::Input ? "sources" : "sinks") +
          " show it; the\n"
          "                   stream stays on it: one that goes away is reported\n"
          "  pulse:SOURCE,SINK  one name for both tools of a side: sndinput takes the\n"
          "                   part before the comma, sndoutpt the part after it;\n"
          "                   pulse: alone, or an empty part, is the server's default\n\n";
  text += protocol::environment_help(tool == Tool::Input ? protocol::Program::Sndinput
                                                         : protocol::Program::Sndoutpt);
  text += "\nExample:\n  " + name +
          (tool == Tool::Input ? " /dec=12 /fc=1750 /chunk=512 /maxsize=8192 /of=audio/in.dat\n"
                               : " /dec=4 /fc=1450 /chunk=512 /fn=audio/out.dat\n");
  return text;
}

}  // namespace sndtools
