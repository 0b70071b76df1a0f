// The sound tool command lines word for word, and the 124-character limit.
#include <gtest/gtest.h>

#include "control/tool_commands.h"
#include "control_test_support.h"
#include "exchange_test_support.h"
#include "tarvo/error.h"

namespace tarvo {
namespace {

struct CommandCase {
  const char* name;
  int16_t direction;
  const char* dec;
  const char* fc;
  const char* prefix;
  const char* capture;
  const char* playback;
};

class StartCommandsTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(StartCommandsTest, LinesAreExact) {
  const CommandCase& c = GetParam();
  Settings settings;
  settings.prefix = c.prefix;
  const StartCommands commands = startCommands(settings, c.direction, c.dec, c.fc);
  EXPECT_EQ(commands.capture, c.capture);
  EXPECT_EQ(commands.playback, c.playback);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartCommandsTest,
    ::testing::Values(
        CommandCase{"ReceiveDefaults", kModeReceive, "12", "1750", "",
                    "sndinput /dec=12 /fc=1750 /chunk=512 /maxsize=8192 /of=audio/in.dat",
                    "sndoutpt /dec=4 /fc=1450 /chunk=512 /fn=audio/out.dat"},
        // Two blanks before /chunk on transmit playback.
        CommandCase{"TransmitDefaults", kModeTransmit, "12", "1750", "",
                    "sndinput /dec=4 /fc=1450 /chunk=512 /maxsize=8192 /of=audio/in.dat",
                    "sndoutpt /dec=12 /fc=1750  /chunk=512 /fn=audio/out.dat"},
        CommandCase{"ReceiveFraction", kModeReceive, "16", "1750.5", "",
                    "sndinput /dec=16 /fc=1750.5 /chunk=512 /maxsize=8192 /of=audio/in.dat",
                    "sndoutpt /dec=4 /fc=1450 /chunk=512 /fn=audio/out.dat"},
        CommandCase{"TransmitDetached", kModeTransmit, "12", ".5", kDetachPrefix,
                    "cmd /c start sndinput /dec=4 /fc=1450 /chunk=512 /maxsize=8192 "
                    "/of=audio/in.dat",
                    "cmd /c start sndoutpt /dec=12 /fc=.5  /chunk=512 /fn=audio/out.dat"},
        CommandCase{"ReceiveDetached", kModeReceive, "-8", "1E+07", kDetachPrefix,
                    "cmd /c start sndinput /dec=-8 /fc=1E+07 /chunk=512 /maxsize=8192 "
                    "/of=audio/in.dat",
                    "cmd /c start sndoutpt /dec=4 /fc=1450 /chunk=512 /fn=audio/out.dat"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartCommands, FileNamesGoInAsTheyAre) {
  Settings settings;
  settings.inputFile = "Rx Dir/IN;1.dat";
  settings.outputFile = "$HOME/out.dat";
  const StartCommands commands = startCommands(settings, kModeReceive, "12", "1750");
  EXPECT_EQ(commands.capture,
            "sndinput /dec=12 /fc=1750 /chunk=512 /maxsize=8192 /of=Rx Dir/IN;1.dat");
  EXPECT_EQ(commands.playback, "sndoutpt /dec=4 /fc=1450 /chunk=512 /fn=$HOME/out.dat");
}

TEST(RunToolCommand, RunsUpTo124CharactersAndRefusesLonger) {
  testing::RecordingRunner runner;
  const std::string longest(kMaxCommandLine, 'x');
  runToolCommand(runner, longest);
  EXPECT_EQ(testing::errorOf([&] { runToolCommand(runner, longest + "x"); }), kIllegalCall);
  EXPECT_EQ(runner.lines, std::vector<std::string>{longest});
}

TEST(RunToolCommand, LimitCountsThePrefix) {
  // A receive capture line just at the limit without the prefix.
  Settings settings;
  settings.inputFile = "audio/" + std::string(59, 'n') + ".dat";
  const std::string plain = startCommands(settings, kModeReceive, "12", "1750").capture;
  ASSERT_EQ(plain.size(), kMaxCommandLine);
  settings.prefix = kDetachPrefix;
  const std::string detached = startCommands(settings, kModeReceive, "12", "1750").capture;
  testing::RecordingRunner runner;
  runToolCommand(runner, plain);
  EXPECT_EQ(testing::errorOf([&] { runToolCommand(runner, detached); }), kIllegalCall);
  EXPECT_EQ(runner.lines.size(), 1u);
}

}  // namespace
}  // namespace tarvo
