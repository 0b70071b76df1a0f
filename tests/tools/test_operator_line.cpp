// A tool's line for the operator: cut to one row of the terminal, whole where it goes to no
// terminal.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "daemon/tool_log.h"

namespace sndtools {
namespace {

TEST(OperatorLine, FitsOneRowOfTheTerminal) {
  const std::string lost =
      "sound device default lost (" + std::string(150, 'x') + "): opening it again every second";
  struct Case {
    std::string line;
    std::optional<size_t> columns;
    std::string shown;
  };
  const Case cases[] = {
      {"is back", 80, "sndoutpt: is back"},
      {std::string(69, 'a'), 80, "sndoutpt: " + std::string(69, 'a')},  // 79: fits
      // 80 characters on 80 columns: the middle goes, the start and the end stay.
      {std::string(69, 'a') + "b", 80,
       "sndoutpt: " + std::string(41, 'a') + "..." + std::string(24, 'a') + "b"},
      {lost, 80,
       "sndoutpt: sound device default lost (" + std::string(14, 'x') +
           "...ing it again every second"},
      {lost, std::nullopt, "sndoutpt: " + lost},  // no terminal: whole
      // A UTF-8 character is one column and is never split.
      {std::string(12, 'a') + "\xc3\xa4\xc3\xa4" + std::string(40, 'a'), 40,
       "sndoutpt: " + std::string(12, 'a') + "\xc3\xa4\xc3\xa4..." + std::string(12, 'a')},
      {"\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4", 10, "sndo...\xc3\xa4\xc3\xa4"},
      {std::string(20, 'a'), 0, "sndo...aa"},  // too narrow a terminal: ten columns all the same
  };
  for (const Case& c : cases) {
    const std::string shown = operator_line("sndoutpt", c.line, c.columns);
    EXPECT_EQ(shown, c.shown) << c.line << " at " << c.columns.value_or(0);
  }
}

}  // namespace
}  // namespace sndtools
