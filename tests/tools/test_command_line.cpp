// The tools' command lines and environment: what the program passes is accepted exactly, every
// malformed option is refused with a usage error, and the environment picks source and sink.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/tool_error.h"
#include "daemon/environment.h"
#include "daemon/options.h"

namespace sndtools {
namespace {

// Splits at every blank, as a command line run without a shell is split, empty words included.
std::vector<std::string> words(const std::string& line) {
  // Starting with one empty word keeps out.back() valid from the first character on, and makes an
  // empty line give one empty word.
  std::vector<std::string> out(1);
  for (char c : line) {
    // A blank opens a new word even right after another blank, so "/fc=1750  /chunk=512" with two
    // blanks becomes three words, the middle one empty.
    if (c == ' ') {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

ToolOptions parse(Tool tool, const std::string& line) {
  std::vector<std::string> parts = words(line);
  // The views point into the strings of parts, so parts has to stay alive and unchanged until
  // parse_options returns.
  std::vector<std::string_view> args(parts.begin(), parts.end());
  return parse_options(tool, args);
}

EnvLookup env_of(std::map<std::string, std::string> values) {
  // The map is captured by value, so the lookup stays valid after env_of returns. A name that is
  // missing gives nullopt, which differs from a name set to an empty value; the tests below rely
  // on that difference.
  return [values](std::string_view name) -> std::optional<std::string> {
    auto it = values.find(std::string(name));
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

TEST(CommandLine, AcceptsWhatTheProgramPasses) {
  struct Case {
    Tool tool;
    std::string line;
    int dec;
    double fc;
  };
  // The rows with two blanks before /chunk= hand the parser an empty word, which it must pass
  // over. The last row covers option names in capitals, an exponent (1E+03 is 1000) and the
  // smallest chunk, 1.
  const Case cases[] = {
      {Tool::Input, "/dec=12 /fc=1750 /chunk=512 /maxsize=8192 /of=audio/in.dat", 12, 1750},
      {Tool::Output, "/dec=4 /fc=1450 /chunk=512 /fn=audio/out.dat", 4, 1450},
      {Tool::Input, "/dec=4 /fc=1450 /chunk=512 /maxsize=8192 /of=audio/in.dat", 4, 1450},
      {Tool::Output, "/dec=12 /fc=1750  /chunk=512 /fn=audio/out.dat", 12, 1750},
      {Tool::Output, "/dec=16 /fc=1750.5  /chunk=512 /fn=audio/out.dat", 16, 1750.5},
      {Tool::Output, "/dec=4 /fc=.5  /chunk=512 /fn=audio/out.dat", 4, 0.5},
      {Tool::Output, "/DEC=8 /fc=1E+03 /chunk=1 /FN=Audio/Out.Dat", 8, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ToolOptions options = parse(c.tool, c.line);
    EXPECT_EQ(options.action, ToolOptions::Action::Start);
    EXPECT_EQ(options.dec, c.dec);
    // Exact comparison is sound here because 1750.5, 0.5 and the whole numbers in the table have
    // exact binary values.
    EXPECT_EQ(options.fc, c.fc);
    EXPECT_GE(options.chunk, 1);
  }
  ToolOptions last = parse(Tool::Output, "/DEC=8 /fc=1E+03 /chunk=1 /FN=Audio/Out.Dat");
  EXPECT_EQ(last.file, "Audio/Out.Dat");  // the name keeps its case
  EXPECT_EQ(parse(Tool::Input, "/quit").action, ToolOptions::Action::Quit);
  EXPECT_EQ(parse(Tool::Output, "--help").action, ToolOptions::Action::Help);
  EXPECT_EQ(parse(Tool::Output, "--list-devices").action, ToolOptions::Action::ListDevices);
}

TEST(CommandLine, RefusesMalformedOptions) {
  // At 4 bytes a sample a chunk of 512 needs 2048 bytes, so /maxsize=2047 is one byte short. A
  // repeated option is refused even when both values agree, and /quit is refused in company.
  const char* input_lines[] = {
      "/dec=12 /fc=1750 /chunk=512 /maxsize=8192",                     // no /of=
      "/dec=12 /fc=1750 /chunk=512 /of=audio/in.dat",                  // no /maxsize=
      "/dec=12.5 /fc=1750 /chunk=512 /maxsize=8192 /of=audio/in.dat",  // fractional dec
      "/dec=1 /fc=1750 /chunk=512 /maxsize=8192 /of=audio/in.dat",     // dec below 2
      "/dec= /fc=1750 /chunk=512 /maxsize=8192 /of=audio/in.dat",      // empty value
      "/dec=12 /fc=-5 /chunk=512 /maxsize=8192 /of=audio/in.dat",      // negative frequency
      "/dec=12 /fc=17x0 /chunk=512 /maxsize=8192 /of=audio/in.dat",    // trailing junk
      "/dec=12 /fc=nan /chunk=512 /maxsize=8192 /of=audio/in.dat",     // not a number
      "/dec=12 /fc=1750 /chunk=0 /maxsize=8192 /of=audio/in.dat",      // empty chunk
      "/dec=12 /fc=1750 /chunk=512 /maxsize=2047 /of=audio/in.dat",    // chunk exceeds a file
      "/dec=12 /fc=1750 /chunk=512 /maxsize=32768 /of=audio/in.dat",   // file too big to take
      "/dec=12 /fc=1750 /chunk=512 /maxsize=8192 /of=ab",              // name too short
      "/dec=12 /dec=12 /fc=1750 /chunk=512 /maxsize=8192 /of=audio/in.dat",
      "/dec=12 /fc=1750 /chunk=512 /maxsize=8192 /fn=audio/in.dat",  // sndoutpt's option
      "/dec=12 /fc=1750 /chunk=512 /maxsize=8192 /of=audio/in.dat /x",
      "/quit /dec=12",
      "dec=12",
  };
  for (const char* line : input_lines) {
    SCOPED_TRACE(line);
    // Caught by hand and not with EXPECT_THROW, because the error's kind and text are checked too.
    // ADD_FAILURE does not end the test, so the remaining lines are still tried after one is
    // wrongly accepted.
    try {
      parse(Tool::Input, line);
      ADD_FAILURE() << "accepted";
    } catch (const ToolError& error) {
      EXPECT_EQ(error.kind(), ToolError::Kind::Usage);
      // The message has to fit on one line.
      EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
    }
  }
  // Without /maxsize= this is a line the output tool accepts in the test above, so that option
  // alone is what gets it refused.
  EXPECT_THROW(parse(Tool::Output, "/dec=4 /fc=1450 /chunk=512 /maxsize=8192 /fn=audio/out.dat"),
               ToolError);
}

TEST(CommandLine, HelpStatesTheSampleFormatAndEndsWithAnExample) {
  for (Tool tool : {Tool::Input, Tool::Output}) {
    std::string text = help_text(tool);
    EXPECT_NE(text.find("signed 16-bit"), std::string::npos);
    std::string example = std::string(tool_name(tool)) + " /dec=";
    // This check must accompany the next one: a missing example gives npos, the largest value,
    // which would pass the comparison below. If SNDTOOLS_LOG is missing instead, npos stands on
    // the right and the comparison fails.
    EXPECT_NE(text.rfind(example), std::string::npos);
    EXPECT_GT(text.rfind(example), text.rfind("SNDTOOLS_LOG"));
  }
}

TEST(Environment, ChoosesSourceAndSinkBySide) {
  using protocol::Side;
  const Side voice = Side::Voice;
  const Side radio = Side::Radio;
  // Input and output read the same two variables; the side passed in decides which one counts, not
  // the tool.
  EnvLookup sides = env_of({{"SNDTOOLS_VOICE_DEVICE", "plughw:CARD=Headset,DEV=0"},
                            {"SNDTOOLS_RADIO_DEVICE", "plughw:CARD=CODEC,DEV=0"}});
  EXPECT_EQ(choose_endpoint(Tool::Input, voice, sides).name, "plughw:CARD=Headset,DEV=0");
  EXPECT_EQ(choose_endpoint(Tool::Input, radio, sides).name, "plughw:CARD=CODEC,DEV=0");
  EXPECT_EQ(choose_endpoint(Tool::Output, radio, sides).kind, Endpoint::Kind::Device);
  EXPECT_EQ(choose_endpoint(Tool::Input, radio, env_of({})).kind, Endpoint::Kind::Default);

  // SNDINPUT_SOURCE outranks the voice device for the input tool only. The output tool, given the
  // same environment and side, still gets hw:1.
  EnvLookup file =
      env_of({{"SNDINPUT_SOURCE", "file:/tmp/x.wav"}, {"SNDTOOLS_VOICE_DEVICE", "hw:1"}});
  Endpoint source = choose_endpoint(Tool::Input, voice, file);
  EXPECT_EQ(source.kind, Endpoint::Kind::File);
  EXPECT_EQ(source.name, "/tmp/x.wav");
  EXPECT_EQ(choose_endpoint(Tool::Output, voice, file).name, "hw:1");

  // Only the leading "device:" is cut off; the colon, commas and equals signs that follow belong
  // to the device's name.
  EXPECT_EQ(parse_endpoint("device:plughw:CARD=CODEC,DEV=0", "X").name, "plughw:CARD=CODEC,DEV=0");
  EXPECT_EQ(parse_endpoint("default", "X").kind, Endpoint::Kind::Default);
  for (const char* served : {"pulse:mic,radio", "pulse:"}) {  // the sound server's, as they stand
    EXPECT_EQ(parse_endpoint(served, "X").kind, Endpoint::Kind::Device) << served;
    EXPECT_EQ(parse_endpoint(served, "X").name, served);
  }
  // In turn: two prefixes with nothing after them, a word that is no known form, and a prefix in
  // the wrong case.
  for (const char* bad : {"file:", "device:", "speaker", "File:/x"}) {
    EXPECT_THROW(parse_endpoint(bad, "SNDOUTPT_SINK"), ToolError) << bad;
  }
}

TEST(Environment, TheSideIsWhatTarvoSaysElseTheVoiceSidesNumbers) {
  using protocol::Side;
  struct Case {
    std::string line;
    std::optional<std::string> side;  // SNDTOOLS_SIDE
    Side expected;
  };
  // Without a stated side both numbers must match for voice: /dec=4 with /fc=1750 is already
  // radio. A stated side wins over the numbers in both directions, and its case does not matter.
  const Case cases[] = {
      // Started by hand: the voice side is the one at /dec=4 /fc=1450.
      {"/dec=4 /fc=1450 /chunk=512 /fn=a/out.dat", std::nullopt, Side::Voice},
      {"/dec=12 /fc=1750 /chunk=512 /fn=a/out.dat", std::nullopt, Side::Radio},
      {"/dec=4 /fc=1750 /chunk=512 /fn=a/out.dat", std::nullopt, Side::Radio},
      {"/dec=4 /fc=1450 /chunk=512 /fn=a/out.dat", "", Side::Voice},
      // Started by tarvo: factor 1 at 1450 Hz is the radio side when tarvo says so.
      {"/dec=4 /fc=1450 /chunk=512 /fn=a/out.dat", "radio", Side::Radio},
      {"/dec=4 /fc=1450 /chunk=512 /fn=a/out.dat", "Voice", Side::Voice},
      {"/dec=12 /fc=1750 /chunk=512 /fn=a/out.dat", "voice", Side::Voice},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> values;
    // Inserted only when the case has a value, so that nullopt tests a variable that is not set
    // and not one set to nothing.
    if (c.side) values["SNDTOOLS_SIDE"] = *c.side;
    EXPECT_EQ(tool_side(parse(Tool::Output, c.line), env_of(values)), c.expected)
        << c.line << " " << c.side.value_or("(unset)");
  }
  ToolOptions options = parse(Tool::Output, "/dec=4 /fc=1450 /chunk=512 /fn=a/out.dat");
  // The numbers alone would give the voice side here, yet an unknown side is an error and does not
  // fall back to them.
  EXPECT_THROW(tool_side(options, env_of({{"SNDTOOLS_SIDE", "headset"}})), ToolError);
}

TEST(Environment, RateRunDirectoryAndLog) {
  EXPECT_EQ(base_rate(env_of({})), 11025);
  EXPECT_EQ(base_rate(env_of({{"SNDTOOLS_RATE", "48000"}})), 48000);
  // Refused are a rate too low, a fractional one, a word and a rate too high.
  for (const char* bad : {"8000", "11025.5", "fast", "400000"}) {
    EXPECT_THROW(base_rate(env_of({{"SNDTOOLS_RATE", bad}})), ToolError) << bad;
  }
  // SNDTOOLS_RUNDIR is used as it stands and comes first. XDG_RUNTIME_DIR gets a tarvo
  // subdirectory, and when it is empty the path falls back to /tmp with the number passed in, here
  // 7.
  EXPECT_EQ(run_directory(env_of({{"SNDTOOLS_RUNDIR", "/r"}, {"XDG_RUNTIME_DIR", "/x"}}), 7), "/r");
  EXPECT_EQ(run_directory(env_of({{"XDG_RUNTIME_DIR", "/run/user/7"}}), 7), "/run/user/7/tarvo");
  EXPECT_EQ(run_directory(env_of({{"XDG_RUNTIME_DIR", ""}}), 7), "/tmp/tarvo-7");
  EXPECT_FALSE(logging_wanted(env_of({{"SNDTOOLS_LOG", ""}})));
  EXPECT_TRUE(logging_wanted(env_of({{"SNDTOOLS_LOG", "1"}})));

  // Parsing accepts 5600 Hz because it does not know the rate. Half of 11025 is 5512.5, below that
  // frequency, while half of 22050 is 11025, above it, so the same options fail at one rate and
  // pass at the other.
  ToolOptions options = parse(Tool::Output, "/dec=4 /fc=5600 /chunk=512 /fn=audio/out.dat");
  EXPECT_THROW(check_against_rate(options, 11025), ToolError);
  EXPECT_NO_THROW(check_against_rate(options, 22050));
}

}  // namespace
}  // namespace sndtools
