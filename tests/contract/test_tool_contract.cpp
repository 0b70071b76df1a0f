// The contract between tarvo and its tools: every start line tarvo builds, split as its
// command runner splits it, is accepted by the tools' own option parser with the numbers tarvo
// meant, or refused as a usage error that tarvo reports; and every tool learns the side it
// faces, so the radio side is never taken for the voice side.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/tool_error.h"
#include "control/tool_commands.h"
#include "daemon/environment.h"
#include "daemon/options.h"
#include "platform/process_runner.h"
#include "protocol/tool_protocol.h"
#include "tarvo/number_text.h"

namespace {

using protocol::Side;
using sndtools::Tool;
using sndtools::ToolOptions;

// A tool's environment holding just the entries tarvo adds.
sndtools::EnvLookup environmentOf(const std::vector<std::string>& entries) {
  std::map<std::string, std::string> values;
  for (const std::string& entry : entries) {
    const size_t equals = entry.find('=');
    values[entry.substr(0, equals)] = entry.substr(equals + 1);
  }
  return [values](std::string_view name) -> std::optional<std::string> {
    auto it = values.find(std::string(name));
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

// What the tool makes of one start line: its options, or the usage error's exit status.
struct Reading {
  std::optional<ToolOptions> options;
  int refusal = 0;
};

Reading readStart(Tool tool, const std::string& line) {
  std::vector<std::string> words = tarvo::platform::splitWords(line);
  EXPECT_EQ(words.at(0), sndtools::tool_name(tool));
  std::vector<std::string_view> args(words.begin() + 1, words.end());
  try {
    return {sndtools::parse_options(tool, args), 0};
  } catch (const sndtools::ToolError& error) {
    return {std::nullopt, error.exit_status()};
  }
}

TEST(ToolContract, EveryStartLineIsServedOrItsRefusalReported) {
  const int16_t factors[] = {1, 2, 3, 4, 5, 12, 168, 256, 257, 300, 4031, 8191};
  const float centres[] = {1450.0f, 1750.0f, 1750.5f, 500.0f, 0.5f};
  for (int16_t factor : factors) {
    for (float centre : centres) {
      for (int16_t direction : {tarvo::kModeReceive, tarvo::kModeTransmit}) {
        SCOPED_TRACE(::testing::Message()
                     << "factor " << factor << ", centre " << centre
                     << (direction == tarvo::kModeReceive ? ", receive" : ", transmit"));
        tarvo::Settings settings;
        settings.factor = factor;
        settings.freq = centre;
        const tarvo::StartCommands commands = tarvo::startCommands(
            settings, direction, tarvo::decimationWord(factor), tarvo::numberText(centre));
        const Side radioTool = direction == tarvo::kModeReceive ? Side::Radio : Side::Voice;
        EXPECT_EQ(commands.captureSide, radioTool);
        EXPECT_NE(commands.playbackSide, commands.captureSide);

        struct Start {
          Tool tool;
          const std::string& line;
          Side side;
        };
        for (const Start& start : {Start{Tool::Input, commands.capture, commands.captureSide},
                                   Start{Tool::Output, commands.playback, commands.playbackSide}}) {
          const Reading reading = readStart(start.tool, start.line);
          const int dec = start.side == Side::Voice ? protocol::kVoiceDecimation
                                                    : protocol::kDecimationPerFactor * factor;
          if (dec > protocol::kMaxDecimation) {
            // Beyond what the tools serve: refused as a usage error, which tarvo reports.
            EXPECT_FALSE(reading.options) << start.line;
            EXPECT_EQ(reading.refusal, 2);
            EXPECT_TRUE(tarvo::startRefused(reading.refusal));
            continue;
          }
          ASSERT_TRUE(reading.options) << start.line;
          const ToolOptions& options = *reading.options;
          EXPECT_EQ(options.dec, dec);
          EXPECT_EQ(options.fc, start.side == Side::Voice ? protocol::kVoiceCentreHz : centre);
          EXPECT_EQ(options.chunk, protocol::kChunkSamples);
          EXPECT_EQ(options.file,
                    start.tool == Tool::Input ? settings.inputFile : settings.outputFile);
          if (start.tool == Tool::Input) {
            EXPECT_EQ(options.maxsize, protocol::kCaptureFileBytes);
          }
          EXPECT_EQ(sndtools::tool_side(options, environmentOf({tarvo::sideEntry(start.side)})),
                    start.side);
        }
      }
    }
  }
}

// Factor 1 at 1450 Hz: both tools get /dec=4 /fc=1450, and only the side tarvo names tells
// the radio side from the headset.
TEST(ToolContract, FactorOneAtTheVoiceCentreStillFacesTheRadio) {
  tarvo::Settings settings;
  settings.factor = 1;
  settings.freq = 1450.0f;
  const tarvo::StartCommands commands =
      tarvo::startCommands(settings, tarvo::kModeTransmit, tarvo::decimationWord(1), "1450");
  const ToolOptions playback = *readStart(Tool::Output, commands.playback).options;
  EXPECT_EQ(sndtools::tool_side(playback, environmentOf({})), Side::Voice);  // by hand: a guess
  EXPECT_EQ(sndtools::tool_side(playback, environmentOf({tarvo::sideEntry(commands.playbackSide)})),
            Side::Radio);
  const sndtools::EnvLookup devices =
      environmentOf({tarvo::sideEntry(commands.playbackSide), "SNDTOOLS_RADIO_DEVICE=hw:CODEC",
                     "SNDTOOLS_VOICE_DEVICE=hw:Headset"});
  EXPECT_EQ(
      sndtools::choose_endpoint(Tool::Output, sndtools::tool_side(playback, devices), devices).name,
      "hw:CODEC");
}

}  // namespace
