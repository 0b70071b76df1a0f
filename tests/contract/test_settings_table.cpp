// The table of settings against everything that names the variables: the three help texts,
// the three man pages' ENVIRONMENT sections and the sources that read the environment, so that
// none of them can drop a variable of the table or read one the table lacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "control/startup.h"
#include "daemon/options.h"
#include "protocol/tool_settings.h"

namespace {

using protocol::Program;
using protocol::ToolSetting;
using Names = std::set<std::string>;

namespace fs = std::filesystem;

// The source tree: this file sits in tests/contract/ of it.
const fs::path kSourceRoot = fs::path(__FILE__).parent_path().parent_path().parent_path();

std::string fileText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The listed variables a program's help and man page name: tarvo's name every one, since
// tarvo's user sets the tools' variables too; a tool's name those it reads. `entries` keeps
// only the variables the program reads itself.
Names expectedNames(Program program, bool entries) {
  Names names;
  for (const ToolSetting& setting : protocol::kToolSettings) {
    if (!setting.listed) continue;
    if (protocol::reads(setting, program) || (program == Program::Tarvo && !entries)) {
      names.insert(std::string(setting.name));
    }
  }
  return names;
}

Names tableNames() {
  Names names;
  for (const ToolSetting& setting : protocol::kToolSettings)
    names.insert(std::string(setting.name));
  return names;
}

// Words shaped like a variable of the three programs (capitals with an underscore).
Names variableWords(const std::string& text) {
  static const std::regex kWord(R"(\b[A-Z][A-Z0-9]*(_[A-Z0-9]+)+\b)");
  Names words;
  for (std::sregex_iterator it(text.begin(), text.end(), kWord), end; it != end; ++it) {
    words.insert(it->str());
  }
  return words;
}

struct HelpAndPage {
  Program program;
  std::string help;  // the --help text
  const char* page;  // the man page, under man/
};

std::vector<HelpAndPage> programs() {
  return {{Program::Tarvo, tarvo::usageText(), "tarvo.1"},
          {Program::Sndinput, sndtools::help_text(sndtools::Tool::Input), "sndinput.1"},
          {Program::Sndoutpt, sndtools::help_text(sndtools::Tool::Output), "sndoutpt.1"}};
}

TEST(SettingsTable, NamesEachVariableOnceWithItsReadersAndHelp) {
  EXPECT_EQ(tableNames().size(), protocol::kToolSettings.size());
  for (const ToolSetting& setting : protocol::kToolSettings) {
    EXPECT_NE(setting.readers, 0u) << setting.name;
    EXPECT_FALSE(setting.purpose.empty() || setting.values.empty() || setting.unset.empty())
        << setting.name;
  }
}

// The text with every run of blanks and newlines made one blank.
std::string collapsed(const std::string& text) {
  std::istringstream in(text);
  std::string out;
  for (std::string word; in >> word;) out += (out.empty() ? "" : " ") + word;
  return out;
}

// Filled into lines, each listed row keeps every word of its help, and tarvo's names who reads
// it; continuations start in the text column of the tools' device names.
TEST(SettingsTable, HelpKeepsEveryWordOfEachRowInItsColumn) {
  for (Program program : {Program::Tarvo, Program::Sndinput, Program::Sndoutpt}) {
    const std::string help = protocol::environment_help(program);
    SCOPED_TRACE(help);
    const std::string flat = collapsed(help);
    for (const ToolSetting& row : protocol::kToolSettings) {
      const bool shown = row.listed && (program == Program::Tarvo || protocol::reads(row, program));
      std::string text = std::string(row.name) + " ";
      if (program == Program::Tarvo) {
        text += row.readers == protocol::read_by(Program::Sndinput, Program::Sndoutpt)
                    ? "both tools: "
                    : std::string(protocol::program_name(static_cast<Program>(row.readers))) + ": ";
      }
      text += std::string(row.purpose) + ": " + std::string(row.values) +
              "; unset: " + std::string(row.unset);
      EXPECT_EQ(flat.find(collapsed(text)) != std::string::npos, shown) << row.name;
    }
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_LE(line.size(), 78u) << line;
      if (line.starts_with("   ")) {
        EXPECT_EQ(line.find_first_not_of(' '), 19u) << line;
      }
    }
  }
}

// The environment part of a help text: the entries after "Environment:" up to the blank line.
TEST(SettingsTable, EveryHelpTextListsTheVariablesItShould) {
  for (const HelpAndPage& p : programs()) {
    SCOPED_TRACE(std::string(protocol::program_name(p.program)));
    const std::vector<std::string> lines = linesOf(p.help);
    auto at = std::find(lines.begin(), lines.end(), "Environment:");
    ASSERT_NE(at, lines.end());
    Names listed;
    for (++at; at != lines.end() && !at->empty(); ++at) {
      if (at->size() > 2 && (*at)[2] != ' ') listed.insert(at->substr(2, at->find(' ', 2) - 2));
    }
    EXPECT_EQ(listed, expectedNames(p.program, false));
    if (p.program == Program::Tarvo) {  // the device and key forms, from the table's values
      for (const char* form : {"pulse:NAME", ":invert"}) {
        EXPECT_NE(p.help.find(form), std::string::npos) << form;
      }
    }
  }
}

// Each variable the program reads has an entry of its own (".TP", then ".B NAME"); tarvo's page
// names the tools' variables too. Every variable-shaped word there is one of the table's.
TEST(SettingsTable, EveryManPageDocumentsTheVariablesItShould) {
  ASSERT_TRUE(fs::exists(kSourceRoot / "man" / "tarvo.1")) << kSourceRoot;
  for (const HelpAndPage& p : programs()) {
    SCOPED_TRACE(p.page);
    const std::vector<std::string> lines = linesOf(fileText(kSourceRoot / "man" / p.page));
    auto begin = std::find(lines.begin(), lines.end(), ".SH ENVIRONMENT");
    ASSERT_NE(begin, lines.end());
    auto end = std::find_if(begin + 1, lines.end(),
                            [](const std::string& line) { return line.starts_with(".SH "); });
    Names entries;
    std::string section;
    for (auto line = begin + 1; line != end; ++line) {
      section += *line + "\n";
      if (*line == ".TP" && line + 1 != end && (line + 1)->starts_with(".B ")) {
        entries.insert((line + 1)->substr(3));
      }
    }
    EXPECT_EQ(entries, expectedNames(p.program, true));
    for (const std::string& name : expectedNames(p.program, false)) {
      EXPECT_TRUE(std::regex_search(section, std::regex("\\b" + name + "\\b"))) << name;
    }
    const Names table = tableNames();
    for (const std::string& word : variableWords(section)) {
      EXPECT_TRUE(table.contains(word)) << word << " is not in the table";
    }
  }
}

// Whether a variable read in one of the trees is read by a program built from it: tarvo from
// src/, the tools from tools/; the protocol library serves all three.
bool readerOf(const ToolSetting& setting, std::string_view tree) {
  if (tree == "src") return protocol::reads(setting, Program::Tarvo);
  if (tree == "tools") {
    return protocol::reads(setting, Program::Sndinput) ||
           protocol::reads(setting, Program::Sndoutpt);
  }
  return true;
}

// Each literal name in `text` that `pattern` captures.
Names captured(const std::string& text, const std::regex& pattern) {
  Names names;
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) {
    names.insert((*it)[1].str());
  }
  return names;
}

// No program reads a variable the table lacks: every getenv() or environment lookup by a
// literal name names a row whose readers include the program. Other than as such a lookup (as
// the platform code does), no source writes one of the programs' own variable names: the
// parsers and messages take them from the table.
TEST(SettingsTable, EveryVariableTheSourcesReadIsInTheTable) {
  static const std::regex kLookup(R"re((?:getenv|env)\(\s*"([^"]*)")re");
  static const std::regex kOwnName(
      R"re("((?:SNDTOOLS|SNDINPUT|SNDOUTPT|TARVO|XDG)_[A-Z0-9_]*)")re");
  const fs::path table = kSourceRoot / "protocol" / "include" / "protocol" / "tool_settings.h";
  ASSERT_TRUE(fs::exists(table)) << kSourceRoot;
  for (std::string_view tree : {"src", "protocol", "tools"}) {
    for (const fs::directory_entry& file : fs::recursive_directory_iterator(kSourceRoot / tree)) {
      const std::string ext = file.path().extension().string();
      if (file.path() == table || (ext != ".cpp" && ext != ".h")) continue;
      const std::string text = fileText(file.path());
      const fs::path where = fs::relative(file.path(), kSourceRoot);
      for (const std::string& name : captured(text, kLookup)) {
        auto row = std::find_if(protocol::kToolSettings.begin(), protocol::kToolSettings.end(),
                                [&](const ToolSetting& s) { return s.name == name; });
        if (row == protocol::kToolSettings.end()) {
          ADD_FAILURE() << where << " reads " << name << ", which the table lacks";
        } else {
          EXPECT_TRUE(readerOf(*row, tree))
              << where << " reads " << name << ", which the table gives to other programs";
        }
      }
      for (const std::string& name : captured(std::regex_replace(text, kLookup, ""), kOwnName)) {
        ADD_FAILURE() << where << " writes the name " << name << " instead of the table's";
      }
    }
  }
}

}  // namespace
