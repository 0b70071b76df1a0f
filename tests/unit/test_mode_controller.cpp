// The mode loop with its outside world faked: the order of its steps, the
// status lines, the tool command lines, the history of each pass, the stop
// sequence, the pause and what every key does.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "control/mode_controller.h"
#include "control_test_support.h"
#include "dsp/window_table.h"
#include "exchange_test_support.h"
#include "tarvo/error.h"

namespace tarvo {
namespace {

using testing::RecordingRunner;
using testing::ScriptedConsole;
using testing::SteppingClock;

constexpr const char* kReceiveLine = "\r        RECEIVING  1400 to 2100 -> 400 to 2500 Hz      ";
constexpr const char* kTransmitLine = "\r        TRANSMITTING  400 to 2500 -> 1400 to 2100 Hz   ";

const std::vector<std::string> kReceiveStart = {
    "run sndinput /dec=12 /fc=1750 /chunk=512 /maxsize=8192 /of=audio/in.dat",
    "run sndoutpt /dec=4 /fc=1450 /chunk=512 /fn=audio/out.dat"};
const std::vector<std::string> kTransmitStart = {
    "run sndinput /dec=4 /fc=1450 /chunk=512 /maxsize=8192 /of=audio/in.dat",
    "run sndoutpt /dec=12 /fc=1750  /chunk=512 /fn=audio/out.dat"};
// After the pass: both stop commands, the four deletes, then a one-second
// pause of four naps of a quarter second each.
const std::vector<std::string> kStop = {"run sndinput /quit",
                                        "run sndoutpt /quit",
                                        "rm audio/in.dat",
                                        "rm audio/in.tmp",
                                        "rm audio/out.dat",
                                        "rm audio/out.tmp",
                                        "nap",
                                        "nap",
                                        "nap",
                                        "nap"};

// What one pass saw.
struct SeenPass {
  StretchGeometry geometry;
  size_t windowSize;
  PassFiles files;
};

// The loop over fakes; every pass ends with the next of `keys`.
struct Loop {
  std::vector<std::string> timeline;
  ScriptedConsole console;
  RecordingRunner runner{&timeline};
  SteppingClock clock{3600.0, 0.25, &timeline};
  std::deque<std::string> keys;
  std::vector<SeenPass> passes;
  std::function<void(const std::string&)> onRemove = [](const std::string&) {};
  Settings settings;

  void run() {
    ControllerPorts ports{console, runner, clock,
                          [this](PassState& state, const StretchGeometry& geometry,
                                 const WindowTable& window, const PassFiles& files) {
                            timeline.push_back("pass");
                            passes.push_back({geometry, window.entries.size(), files});
                            ASSERT_FALSE(keys.empty()) << "the test pressed no more keys";
                            state.key = keys.front();
                            keys.pop_front();
                          },
                          [this](const std::string& path) {
                            timeline.push_back("rm " + path);
                            onRemove(path);
                          }};
    runModeController(settings, initialWindowTable(), ports);
  }
};

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const std::vector<std::string> kPass = {"pass"};

TEST(ModeController, EnterSwapsTheDirectionWithFreshToolsAndAPauseEachTime) {
  Loop loop;
  loop.keys = {"\r", "\r", "q"};
  loop.run();
  EXPECT_EQ(loop.timeline, join({kReceiveStart, kPass, kStop, kTransmitStart, kPass, kStop,
                                 kReceiveStart, kPass, kStop}));
  EXPECT_EQ(loop.console.transcript,
            std::string(kReceiveLine) + kTransmitLine + kReceiveLine + "\n");
  EXPECT_EQ(std::string(kReceiveLine).size(), 1u + 55u);

  // The history of each pass comes from the tap count before it: 2 at first.
  ASSERT_EQ(loop.passes.size(), 3u);
  const int16_t keeps[] = {64, 320, 192};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(loop.passes[i].geometry.keep, keeps[i]) << "pass " << i;
    EXPECT_EQ(loop.passes[i].geometry.need, 2 * keeps[i]) << "pass " << i;
    EXPECT_EQ(loop.passes[i].geometry.N, 90) << "pass " << i;
    EXPECT_EQ(loop.passes[i].windowSize, 90u) << "pass " << i;
  }
  EXPECT_EQ(loop.passes[1].geometry.hopIn, 72);
  EXPECT_EQ(loop.passes[1].geometry.hopOut, 24);
  EXPECT_EQ(loop.passes[0].files.inputStage, "audio/in.tmp");
  EXPECT_EQ(loop.passes[0].files.outputStage, "audio/out.tmp");
}

TEST(ModeController, EachToolIsToldItsSideAndOnlyTheStartsAreTold) {
  Loop loop;
  loop.keys = {"\r", "q"};
  loop.run();
  using Env = std::vector<std::string>;
  const Env radio{"SNDTOOLS_SIDE=radio"}, voice{"SNDTOOLS_SIDE=voice"};
  EXPECT_EQ(loop.runner.environments,
            (std::vector<Env>{radio, voice, {}, {}, voice, radio, {}, {}}));
}

// A tool that ran and refused its start line has said why itself; the status
// line's row then says the pass waits for a key, and the other tool is
// stopped at once, so no byte count comes onto that row. A tool not found
// (127) or a detached start is not seen.
TEST(ModeController, AToolThatRefusedToStartIsReportedOnTheStatusRow) {
  struct Case {
    int capture, playback;
    const char* report;
    const char* stopped;  // the stop command run right after the starts ("": none)
  };
  const Case cases[] = {
      {0, 0, "", ""},
      {2, 0, "\r        sndinput did not start: press a key   ", "sndoutpt /quit"},
      {0, 1, "\r        sndoutpt did not start: press a key   ", "sndinput /quit"},
      {2, 2, "\r        sndinput and sndoutpt did not start: press a key   ", ""},
      {127, 0, "", ""},
      {platform::CommandRunner::kNotWaited, 0, "", ""},
  };
  for (const Case& c : cases) {
    Loop loop;
    loop.runner.statuses = {{"sndinput", c.capture}, {"sndoutpt", c.playback}};
    loop.keys = {"q"};
    loop.run();
    EXPECT_EQ(loop.console.transcript, std::string(kReceiveLine) + c.report + "\n")
        << c.capture << " " << c.playback;
    EXPECT_EQ(loop.passes.size(), 1u) << "the pass still runs and ends on a key";
    std::vector<std::string> commands = {kReceiveStart[0].substr(4), kReceiveStart[1].substr(4)};
    if (*c.stopped) commands.push_back(c.stopped);
    commands.insert(commands.end(), {"sndinput /quit", "sndoutpt /quit"});
    EXPECT_EQ(loop.runner.lines, commands) << c.capture << " " << c.playback;
    // A stopped capture tool's files go before the pass: none of them is taken.
    const bool captureStopped = std::string(c.stopped) == "sndinput /quit";
    const auto pass = std::find(loop.timeline.begin(), loop.timeline.end(), "pass");
    EXPECT_EQ(std::count(loop.timeline.begin(), pass, "rm audio/in.dat"), captureStopped ? 1 : 0)
        << c.capture << " " << c.playback;
  }
}

TEST(ModeController, TransmitStartFromTheCommandLine) {
  Loop loop;
  loop.settings.mode = kModeTransmit;
  loop.keys = {"q"};
  loop.run();
  EXPECT_EQ(loop.timeline, join({kTransmitStart, kPass, kStop}));
  EXPECT_EQ(loop.console.transcript, std::string(kTransmitLine) + "\n");
  EXPECT_EQ(loop.passes[0].geometry.keep, 256);
}

TEST(ModeController, DetachedStartsButPlainStops) {
  Loop loop;
  loop.settings.mode = kModeTransmit;
  loop.settings.prefix = kDetachPrefix;
  loop.keys = {"q"};
  loop.run();
  EXPECT_EQ(loop.runner.lines,
            (std::vector<std::string>{
                "cmd /c start sndinput /dec=4 /fc=1450 /chunk=512 /maxsize=8192 /of=audio/in.dat",
                "cmd /c start sndoutpt /dec=12 /fc=1750  /chunk=512 /fn=audio/out.dat",
                "sndinput /quit", "sndoutpt /quit"}));
}

struct KeyCase {
  const char* name;
  std::string key;
  std::deque<std::string> lines;  // typed after the key
  const char* secondStatus;       // the next pass's status line
  const char* secondCapture;      // and its capture command
  const char* typed;              // the transcript between the two status lines
};

class KeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyTest, NextPass) {
  const KeyCase& c = GetParam();
  Loop loop;
  loop.keys = {c.key, "q"};
  loop.console.lines = c.lines;
  loop.run();
  ASSERT_EQ(loop.runner.lines.size(), 8u);
  EXPECT_EQ(loop.runner.lines[4], c.secondCapture);
  EXPECT_EQ(loop.console.transcript, std::string(kReceiveLine) + c.typed + c.secondStatus + "\n");
  EXPECT_TRUE(loop.console.lines.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTest,
    ::testing::Values(
        KeyCase{"BandwidthFour",
                "b",
                {"4"},
                "\r        RECEIVING  1488 to 2012 -> 400 to 2500 Hz      ",
                "sndinput /dec=16 /fc=1750 /chunk=512 /maxsize=8192 /of=audio/in.dat",
                "\r bandwidth factor ? 4"},
        KeyCase{"BandwidthAfterRedo",
                "b",
                {"abc", "2.5"},
                "\r        RECEIVING  1225 to 2275 -> 400 to 2500 Hz      ",
                "sndinput /dec=8 /fc=1750 /chunk=512 /maxsize=8192 /of=audio/in.dat",
                "\r bandwidth factor ? abc\nKorrigieren Sie die Eingabe\n bandwidth factor ? 2.5"},
        KeyCase{"Frequency1000",
                "f",
                {"1000"},
                "\r        RECEIVING  650 to 1350 -> 400 to 2500 Hz      ",
                "sndinput /dec=12 /fc=1000 /chunk=512 /maxsize=8192 /of=audio/in.dat",
                "\r center frequency ? 1000"},
        KeyCase{"FrequencyFraction",
                "f",
                {"1750.5"},
                "\r        RECEIVING  1400 to 2100 -> 400 to 2500 Hz      ",
                "sndinput /dec=12 /fc=1750.5 /chunk=512 /maxsize=8192 /of=audio/in.dat",
                "\r center frequency ? 1750.5"},
        KeyCase{"OtherKey",
                "x",
                {},
                kReceiveLine,
                "sndinput /dec=12 /fc=1750 /chunk=512 /maxsize=8192 /of=audio/in.dat",
                ""},
        KeyCase{"UpperCaseQ",
                "Q",
                {},
                kReceiveLine,
                "sndinput /dec=12 /fc=1750 /chunk=512 /maxsize=8192 /of=audio/in.dat",
                ""},
        KeyCase{"UpperCaseB",
                "B",
                {},
                kReceiveLine,
                "sndinput /dec=12 /fc=1750 /chunk=512 /maxsize=8192 /of=audio/in.dat",
                ""},
        KeyCase{"ExtendedKey",
                std::string("\0H", 2),
                {},
                kReceiveLine,
                "sndinput /dec=12 /fc=1750 /chunk=512 /maxsize=8192 /of=audio/in.dat",
                ""},
        // An extended key whose scan code is the letter q's code is no "q".
        KeyCase{"ExtendedQ",
                std::string("\0q", 2),
                {},
                kReceiveLine,
                "sndinput /dec=12 /fc=1750 /chunk=512 /maxsize=8192 /of=audio/in.dat",
                ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The error number the loop stops with (0 when it ends with "q").
int errorNumberOf(Loop& loop) {
  return testing::errorOf([&] { loop.run(); });
}

TEST(ModeControllerErrors, EmptyFactorEntryStopsTheNextPassWithDivisionByZero) {
  Loop loop;
  loop.keys = {"b"};
  loop.console.lines = {""};
  EXPECT_EQ(errorNumberOf(loop), kDivisionByZero);
  // Stopped before the next status line and before any tool was started.
  EXPECT_EQ(loop.console.transcript, std::string(kReceiveLine) + "\r bandwidth factor ? ");
  EXPECT_EQ(loop.timeline, join({kReceiveStart, kPass, kStop}));
}

TEST(ModeControllerErrors, BandEdgeOutOfSixteenBitsIsOverflow) {
  Loop loop;
  loop.settings.freq = 33000.0f;  // hi = 33350
  EXPECT_EQ(errorNumberOf(loop), kOverflow);
  EXPECT_TRUE(loop.timeline.empty());
}

TEST(ModeControllerErrors, ShortFileNameStopsAfterTheToolsStarted) {
  for (const bool shortInput : {true, false}) {
    Loop loop;
    (shortInput ? loop.settings.inputFile : loop.settings.outputFile) = "ab";
    EXPECT_EQ(errorNumberOf(loop), kIllegalCall);
    EXPECT_EQ(loop.timeline.size(), 2u) << "both start commands, no pass";
  }
  Loop loop;
  loop.settings.inputFile = "abc";
  loop.keys = {"q"};
  loop.run();
  EXPECT_EQ(loop.passes[0].files.inputStage, "tmp");
}

TEST(ModeControllerErrors, ErrorInAPassLeavesTheToolsRunning) {
  Loop loop;
  loop.settings.window = 0.001f;  // N rounds to 0: no window table
  EXPECT_EQ(errorNumberOf(loop), kSubscriptRange);
  EXPECT_EQ(loop.timeline, kReceiveStart);
}

TEST(ModeController, FailedDeletesArePassedOver) {
  Loop loop;
  loop.onRemove = [](const std::string& path) {
    if (path == "audio/in.dat") raise(kFileNotFound, "test");
    if (path == "audio/out.dat") raise(kFileAlreadyOpen, "test");
  };
  loop.keys = {"x", "q"};
  loop.run();
  EXPECT_EQ(loop.timeline, join({kReceiveStart, kPass, kStop, kReceiveStart, kPass, kStop}));
}

struct PauseCase {
  double start;
  double step;
  int naps;
  double end;
};

class PauseTest : public ::testing::TestWithParam<PauseCase> {};

TEST_P(PauseTest, LastsOneSecond) {
  const PauseCase& c = GetParam();
  SteppingClock clock(c.start, c.step);
  pauseOneSecond(clock);
  EXPECT_EQ(clock.naps, c.naps);
  EXPECT_NEAR(clock.now, c.end, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Clock, PauseTest,
    ::testing::Values(PauseCase{100.0, 0.25, 4, 101.0}, PauseCase{100.0, 0.375, 3, 101.125},
                      // Across midnight: 23:59:59.50 to 00:00:00.50.
                      PauseCase{86399.5, 0.125, 8, 0.5}, PauseCase{86399.75, 0.25, 4, 0.75},
                      // Hundredths that are not exact in binary.
                      PauseCase{86399.99, 0.01, 100, 0.99}, PauseCase{0.0, 0.01, 100, 1.0}));

}  // namespace
}  // namespace tarvo
