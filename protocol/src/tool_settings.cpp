// The environment part of the three programs' help texts, rendered from the table of settings.
#include "protocol/tool_settings.h"

#include <algorithm>

namespace protocol {
namespace {

constexpr size_t kTextColumn = 19;  // where an entry's text starts, as in the tools' device names
constexpr size_t kLineWidth = 78;

// "tarvo", "sndoutpt", "both tools": who reads a variable, for tarvo's help.
std::string readers_text(unsigned readers) {
  if (readers == read_by(Program::Sndinput, Program::Sndoutpt)) return "both tools";
  std::string text;
  for (Program program : {Program::Tarvo, Program::Sndinput, Program::Sndoutpt}) {
    if ((readers & static_cast<unsigned>(program)) == 0) continue;
    if (!text.empty()) text += ", ";
    text += program_name(program);
  }
  return text;
}

// The name, then the text filled into lines from kTextColumn; a name too long for its column
// is followed by two blanks.
std::string entry(std::string_view name, std::string_view text) {
  std::string out = "  " + std::string(name);
  out.resize(std::max(out.size() + 2, kTextColumn), ' ');
  size_t line_start = 0;
  bool line_empty = true;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = std::min(text.find(' ', at), text.size());
    std::string_view word = text.substr(at, end - at);
    at = end + 1;
    if (word.empty()) continue;
    if (!line_empty && out.size() - line_start + 1 + word.size() > kLineWidth) {
      out += "\n";
      line_start = out.size();
      out.append(kTextColumn, ' ');
      line_empty = true;
    }
    if (!line_empty) out += ' ';
    out += word;
    line_empty = false;
  }
  return out + "\n";
}

}  // namespace

std::string_view program_name(Program program) {
  switch (program) {
    case Program::Tarvo:
      return "tarvo";
    case Program::Sndinput:
      return "sndinput";
    case Program::Sndoutpt:
      return "sndoutpt";
  }
  return {};
}

std::string environment_help(Program program) {
  std::string out = "Environment:\n";
  for (const ToolSetting& setting : kToolSettings) {
    if (!setting.listed) continue;
    std::string text;
    if (program == Program::Tarvo) {
      text = readers_text(setting.readers) + ": ";
    } else if (!reads(setting, program)) {
      continue;
    }
    text += std::string(setting.purpose) + ": " + std::string(setting.values) +
            "; unset: " + std::string(setting.unset);
    out += entry(setting.name, text);
  }
  return out;
}

}  // namespace protocol
