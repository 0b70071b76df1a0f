// Command tails read into Settings.
#include "control/startup.h"

#include <gtest/gtest.h>

#include "exchange_test_support.h"

#include "tarvo/error.h"

namespace tarvo {
namespace {

// Exact comparison works for the floats because 1.25, 1750 and 1 have exact binary forms.
TEST(Startup, EmptyTailGivesTheDefaults) {
  const Settings s = parseCommandTail("");
  EXPECT_EQ(s.mode, kModeReceive);
  EXPECT_EQ(s.factor, 3);
  EXPECT_EQ(s.period, 24);
  EXPECT_EQ(s.window, 1.25f);
  EXPECT_EQ(s.freq, 1750.0f);
  EXPECT_EQ(s.scale, 1.0f);
  EXPECT_EQ(s.prefix, "");
  EXPECT_EQ(s.inputFile, "audio/in.dat");
  EXPECT_EQ(s.outputFile, "audio/out.dat");
}

// Rows are filled by position, and the three floats run freq, window, scale; swapping two of them
// in a row would still compile.
struct TailCase {
  const char* tail;
  int16_t mode, factor, period;
  float freq, window, scale;
  const char* prefix;
  const char* input;
  const char* output;
};

// "/rx" wins over "/tx" in either order, and the first of two equal options counts. Halves round
// to the even neighbour: 2.5 gives 2, 3.5 gives 4. An option that is present but has no usable
// value does not fall back to its default: "/factor=x" gives 0 and "/input=" an empty name.
TEST(Startup, TailsToSettings) {
  const char* in = "audio/in.dat";
  const char* out = "audio/out.dat";
  const TailCase cases[] = {
      {"/TX /Factor=4", 2, 4, 24, 1750, 1.25f, 1, "", in, out},
      {"/tx /rx", 1, 3, 24, 1750, 1.25f, 1, "", in, out},
      {"/rx /tx", 1, 3, 24, 1750, 1.25f, 1, "", in, out},
      {"/factor=2.5", 1, 2, 24, 1750, 1.25f, 1, "", in, out},
      {"/factor=3.5", 1, 4, 24, 1750, 1.25f, 1, "", in, out},
      {"/factor=2.51", 1, 3, 24, 1750, 1.25f, 1, "", in, out},
      {"/freq=1234.5", 1, 3, 24, 1234.5f, 1.25f, 1, "", in, out},
      {"/factor=5/period=16", 1, 5, 16, 1750, 1.25f, 1, "", in, out},
      {"/factor=3 4", 1, 34, 24, 1750, 1.25f, 1, "", in, out},
      {"/factor=3 /period=20", 1, 3, 20, 1750, 1.25f, 1, "", in, out},
      {"/factor=4 /factor=2", 1, 4, 24, 1750, 1.25f, 1, "", in, out},
      {"/factor=x", 1, 0, 24, 1750, 1.25f, 1, "", in, out},
      {"/window=2 /scale=.5 /xp", 1, 3, 24, 1750, 2, 0.5f, "cmd /c start ", in, out},
      {"   /period=&H10", 1, 3, 16, 1750, 1.25f, 1, "", in, out},
      {"/input=  c:\\data\\rx.dat /tx", 2, 3, 24, 1750, 1.25f, 1, "", "c:\\data\\rx.dat", out},
      // File names keep the case they were typed in.
      {"/input=D:\\A.DAT", 1, 3, 24, 1750, 1.25f, 1, "", "D:\\A.DAT", out},
      {"/Output=/tmp/Radio/OUT.dat", 1, 3, 24, 1750, 1.25f, 1, "", in, "/tmp/Radio/OUT.dat"},
      // An option text inside a file name triggers that option too.
      {"/output=/srv/tx/out.dat", 2, 3, 24, 1750, 1.25f, 1, "", in, "/srv/tx/out.dat"},
      {"/input=", 1, 3, 24, 1750, 1.25f, 1, "", "", out},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    const Settings s = parseCommandTail(c.tail);
    EXPECT_EQ(s.mode, c.mode);
    EXPECT_EQ(s.factor, c.factor);
    EXPECT_EQ(s.period, c.period);
    EXPECT_EQ(s.freq, c.freq);
    EXPECT_EQ(s.window, c.window);
    EXPECT_EQ(s.scale, c.scale);
    EXPECT_EQ(s.prefix, c.prefix);
    EXPECT_EQ(s.inputFile, c.input);
    EXPECT_EQ(s.outputFile, c.output);
  }
}

TEST(Startup, IntegerOutOfRangeIsTheOverflowError) {
  // The range check follows the rounding: 32767.5 rounds to 32768, one past the int16_t maximum.
  // 1e39 fits a double but not the float that holds freq.
  for (const char* tail : {"/factor=40000", "/period=-32769", "/factor=32767.5", "/freq=1e39"})
    EXPECT_EQ(testing::errorOf([&] { parseCommandTail(tail); }), kOverflow) << tail;
  // The lowest int16_t value itself still passes, one above the -32769 refused in the loop.
  EXPECT_EQ(parseCommandTail("/factor=-32768").factor, -32768);
}

TEST(Startup, CommandTailJoinsArgumentsWithSingleBlanks) {
  // The program name in argv[0] stays out of the tail. A file name given as a separate argument is
  // still found, because the blank that the join puts after "/input=" is skipped when the tail is
  // parsed.
  const char* argv[] = {"tarvo", "/tx", "/input=", "x.dat"};
  EXPECT_EQ(commandTail(4, argv), "/tx /input= x.dat");
  EXPECT_EQ(parseCommandTail(commandTail(4, argv)).inputFile, "x.dat");
  // With no arguments the tail is empty, which parses to the defaults.
  EXPECT_EQ(commandTail(1, argv), "");
}

TEST(Startup, UsageOnlyForHelpAlone) {
  const char* help[] = {"tarvo", "--help"};
  const char* h[] = {"tarvo", "-h"};
  const char* more[] = {"tarvo", "-h", "/tx"};
  EXPECT_TRUE(wantsUsage(2, help));
  EXPECT_TRUE(wantsUsage(2, h));
  // A further argument turns the help request off, so "-h /tx" does not ask for the usage text.
  EXPECT_FALSE(wantsUsage(3, more));
  // The count decides, not the array: "--help" is in the array, but a count of 1 covers the
  // program name alone.
  EXPECT_FALSE(wantsUsage(1, help));
}

}  // namespace
}  // namespace tarvo
