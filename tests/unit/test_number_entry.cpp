// The number entry: what a typed line gives, and the re-prompts for invalid
// and out-of-range lines, as the console shows them.
#include <gtest/gtest.h>

#include "control/number_entry.h"
#include "control_test_support.h"

namespace tarvo {
namespace {

using testing::ScriptedConsole;

struct FactorCase {
  const char* line;
  int16_t factor;
};

class FactorEntryTest : public ::testing::TestWithParam<FactorCase> {};

TEST_P(FactorEntryTest, OneValidLineGivesTheFactor) {
  ScriptedConsole console;
  console.lines = {GetParam().line};
  EXPECT_EQ(enterFactor(console), GetParam().factor);
  EXPECT_EQ(console.transcript, std::string(" bandwidth factor ? ") + GetParam().line);
  EXPECT_EQ(console.lineLimits, std::vector<size_t>{255});
}

INSTANTIATE_TEST_SUITE_P(Lines, FactorEntryTest,
                         ::testing::Values(FactorCase{"4", 4}, FactorCase{"2.5", 2},
                                           FactorCase{"3.5", 4}, FactorCase{"2.51", 3},
                                           FactorCase{"", 0}, FactorCase{"   ", 0},
                                           FactorCase{" -7 ", -7}, FactorCase{"1 2", 12},
                                           FactorCase{"&H10", 16}, FactorCase{"1e3", 1000},
                                           FactorCase{"32767", 32767},
                                           FactorCase{"-32768.5", -32768}));

TEST(FactorEntry, InvalidLinesAskAgainOnANewLine) {
  ScriptedConsole console;
  console.lines = {"abc", "4x", "5"};
  EXPECT_EQ(enterFactor(console), 5);
  EXPECT_EQ(console.transcript,
            " bandwidth factor ? abc\nKorrigieren Sie die Eingabe\n"
            " bandwidth factor ? 4x\nKorrigieren Sie die Eingabe\n"
            " bandwidth factor ? 5");
}

TEST(FactorEntry, OutOfRangeShowsOverflowFirst) {
  for (const char* tooBig : {"40000", "32767.5", "-32769", "1e400"}) {
    ScriptedConsole console;
    console.lines = {tooBig, "6"};
    EXPECT_EQ(enterFactor(console), 6) << tooBig;
    EXPECT_EQ(console.transcript, std::string(" bandwidth factor ? ") + tooBig +
                                      "\nÜberlauf\nKorrigieren Sie die Eingabe\n"
                                      " bandwidth factor ? 6")
        << tooBig;
  }
}

TEST(FrequencyEntry, TakesFractionsAndBlanks) {
  ScriptedConsole console;
  console.lines = {"1750.5"};
  EXPECT_EQ(enterFrequency(console), 1750.5f);
  console.lines = {""};
  EXPECT_EQ(enterFrequency(console), 0.0f);
  console.lines = {"1 000"};
  EXPECT_EQ(enterFrequency(console), 1000.0f);
  EXPECT_EQ(console.transcript,
            " center frequency ? 1750.5 center frequency ?  center frequency ? 1 000");
}

TEST(FrequencyEntry, RejectsWhatIsNoFloat) {
  ScriptedConsole console;
  console.lines = {"1e39", "1000,2000", "900"};
  EXPECT_EQ(enterFrequency(console), 900.0f);
  EXPECT_EQ(console.transcript,
            " center frequency ? 1e39\nÜberlauf\nKorrigieren Sie die Eingabe\n"
            " center frequency ? 1000,2000\nKorrigieren Sie die Eingabe\n"
            " center frequency ? 900");
}

}  // namespace
}  // namespace tarvo
