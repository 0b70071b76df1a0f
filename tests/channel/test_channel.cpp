// The channel simulator: the SNR and its power reference measured back, a frequency shift and a
// drift on a tone, the static two-path filter and the identity it reduces to, the order of the
// stages, the noise's dependence on its seed alone, the fading taps' Doppler spread, the command
// line and the float WAV output.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "../tools/sound_file_test_support.h"
#include "base/tool_error.h"
#include "channel_files.h"
#include "channel_model.h"
#include "channel_options.h"

namespace channel {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// A sum of sines of one amplitude starting in phase, with 20 ms raised-cosine ramps at both
// ends so that the analytic signal has no transients at the file's edges.
std::vector<float> tones(int rate, const std::vector<double>& hz, double amplitude,
                         double seconds) {
  const size_t n = static_cast<size_t>(seconds * rate);
  const double ramp = 0.02 * rate;
  std::vector<float> x(n);
  for (size_t k = 0; k < n; ++k) {
    double v = 0.0;
    for (double f : hz) v += std::sin(kTwoPi * f * static_cast<double>(k) / rate);
    const double edge = std::min(static_cast<double>(k), static_cast<double>(n - 1 - k));
    const double w = edge < ramp ? 0.5 * (1.0 - std::cos(std::numbers::pi * edge / ramp)) : 1.0;
    x[k] = static_cast<float>(amplitude * w * v);
  }
  return x;
}

std::vector<float> gaussian(size_t n, double rms, unsigned seed) {
  std::mt19937 engine(seed);
  std::normal_distribution<double> normal(0.0, rms);
  std::vector<float> x(n);
  for (float& v : x) v = static_cast<float>(normal(engine));
  return x;
}

// Mean power of x[from..to), skipping the ramps and the analytic signal's edges.
double middlePower(const std::vector<float>& x, int rate) {
  const size_t from = static_cast<size_t>(0.1 * rate), to = x.size() - from;
  double sum = 0.0;
  for (size_t k = from; k < to; ++k) sum += static_cast<double>(x[k]) * x[k];
  return sum / static_cast<double>(to - from);
}

std::vector<float> difference(const std::vector<float>& a, const std::vector<float>& b) {
  std::vector<float> d(a.size());
  for (size_t k = 0; k < a.size(); ++k) d[k] = a[k] - b[k];
  return d;
}

// A tone's frequency from the first and last of its upward zero crossings (each placed by
// linear interpolation) in the middle of x.
double toneFrequency(const std::vector<float>& x, int rate) {
  const size_t from = static_cast<size_t>(0.1 * rate), to = x.size() - from;
  double first = 0.0, last = 0.0;
  int crossings = 0;
  for (size_t k = from; k + 1 < to; ++k) {
    if (x[k] < 0.0f && x[k + 1] >= 0.0f) {
      last = (static_cast<double>(k) + x[k] / (x[k] - x[k + 1])) / rate;
      if (crossings++ == 0) first = last;
    }
  }
  return (crossings - 1) / (last - first);
}

TEST(Channel, SnrIsMeasuredBackInThreeKilohertz) {
  struct Case {
    int rate;
    std::vector<float> input;
    PowerReference power;
    double snrDb;
    double referencePower;  // of the input, by its construction
  };
  const Case cases[] = {
      {8000, gaussian(80000, 0.2, 3), PowerReference::Average, 10.0, 0.04},
      {11025, tones(11025, {1000}, 0.5, 8.0), PowerReference::Average, 0.0, 0.125},
      {11025, tones(11025, {700, 1900}, 0.25, 8.0), PowerReference::Average, 30.0, 0.0625},
      {8000, tones(8000, {700, 1900}, 0.25, 10.0), PowerReference::Peak, 20.0, 0.25},
      {16000, tones(16000, {440}, 0.3, 5.0), PowerReference::Peak, -6.0, 0.09},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.snrDb << " dB, "
                                    << (c.power == PowerReference::Peak ? "peak" : "average"));
    Conditions conditions;
    conditions.snrDb = c.snrDb;
    conditions.power = c.power;
    const Received out = simulate(c.input, c.rate, conditions);
    ASSERT_EQ(out.samples.size(), c.input.size());
    const std::vector<float> noise = difference(out.samples, c.input);
    double total = 0.0;
    for (float v : noise) total += static_cast<double>(v) * v;
    total /= static_cast<double>(noise.size());
    const double inBand = total * 3000.0 / (c.rate / 2.0);  // white: a share of the total
    EXPECT_NEAR(10.0 * std::log10(c.referencePower / inBand), c.snrDb, 0.2);
  }

  Conditions conditions;
  conditions.snrDb = 10.0;
  try {
    simulate(std::vector<float>(1000, 0.0f), 8000, conditions);
    ADD_FAILURE() << "noise for a silent input";
  } catch (const sndtools::ToolError& e) {
    EXPECT_EQ(e.exit_status(), 1);
  }
}

TEST(Channel, OffsetShiftsATone) {
  struct Case {
    int rate;
    double toneHz, offsetHz;
  };
  const Case cases[] = {
      {8000, 1000.0, 50.0},   {8000, 300.0, 50.0},  {11025, 1500.0, -75.3},
      {11025, 440.0, -200.0}, {8000, 2000.0, 0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.toneHz << " + " << c.offsetHz);
    const std::vector<float> in = tones(c.rate, {c.toneHz}, 0.5, 4.0);
    Conditions conditions;
    conditions.offsetHz = c.offsetHz;
    const std::vector<float> out = simulate(in, c.rate, conditions).samples;
    EXPECT_NEAR(toneFrequency(out, c.rate), c.toneHz + c.offsetHz, 0.05);
    EXPECT_NEAR(middlePower(out, c.rate) / middlePower(in, c.rate), 1.0, 0.01);
  }
}

// A drifting receiver: the offset starts at --offset and grows linearly, so a tone's frequency
// over each stretch of the file is the tone plus the offset at that stretch's middle, and its
// level stays. Stretches of 2 s at 0-2, 4-6 and 8-10 s of a 10 s tone.
TEST(Channel, DriftGrowsTheOffsetLinearly) {
  struct Case {
    int rate;
    double toneHz, offsetHz, driftHzPerS;
  };
  const Case cases[] = {
      {11025, 1500.0, 0.0, 1.0},
      {8000, 1000.0, -50.0, 10.0},
      {11025, 700.0, 20.0, -3.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.toneHz << " + " << c.offsetHz << " + "
                                    << c.driftHzPerS << " Hz/s");
    const std::vector<float> in = tones(c.rate, {c.toneHz}, 0.5, 10.0);
    Conditions conditions;
    conditions.offsetHz = c.offsetHz;
    conditions.driftHzPerS = c.driftHzPerS;
    const std::vector<float> out = simulate(in, c.rate, conditions).samples;
    for (double start : {0.0, 4.0, 8.0}) {
      // toneFrequency skips a tenth of a second at each end of the stretch: [start + 0.1,
      // start + 1.9], whose middle is start + 1.
      const auto from = out.begin() + static_cast<ptrdiff_t>(start * c.rate);
      const std::vector<float> stretch(from, from + 2 * c.rate);
      EXPECT_NEAR(toneFrequency(stretch, c.rate),
                  c.toneHz + c.offsetHz + c.driftHzPerS * (start + 1.0), 0.05)
          << "from " << start << " s";
    }
    EXPECT_NEAR(middlePower(out, c.rate) / middlePower(in, c.rate), 1.0, 0.01);
  }
}

// With no Doppler spread the paths are fixed, (1 + j)/2 and (1 - j)/2: a tone at f Hz has power
// gain 1 - sin(2 pi f delay), a delay of any fraction of a sample.
TEST(Channel, StaticTwoPathFilter) {
  struct Case {
    int rate;
    double delayMs, toneHz, gain;
  };
  const Case cases[] = {
      {8000, 1.0, 250.0, 0.0},
      {8000, 1.0, 750.0, 2.0},
      {8000, 1.0, 500.0, 1.0},
      {11025, 0.5, 500.0, 0.0},
      {11025, 0.5, 1500.0, 2.0},
      {11025, 2.0, 125.0, 0.0},
      {8000, 0.3, 1000.0, 1.0 - std::sin(kTwoPi * 1000.0 * 0.3e-3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.delayMs << " ms, " << c.toneHz);
    const std::vector<float> in = tones(c.rate, {c.toneHz}, 0.5, 2.0);
    Conditions conditions;
    conditions.fading = Fading{c.delayMs, 0.0};
    const std::vector<float> out = simulate(in, c.rate, conditions).samples;
    EXPECT_NEAR(middlePower(out, c.rate) / middlePower(in, c.rate), c.gain, 0.003);
  }
}

TEST(Channel, NoDelayAndNoDopplerLeaveTheSignalUnchanged) {
  const std::vector<float> inputs[] = {gaussian(40000, 0.3, 5), tones(11025, {300, 2900}, 0.4, 3)};
  for (const std::vector<float>& in : inputs) {
    for (uint64_t seed : {1u, 99u}) {
      Conditions conditions;
      conditions.fading = Fading{0.0, 0.0};
      conditions.seed = seed;
      EXPECT_EQ(simulate(in, 11025, conditions).samples, in);
    }
  }
}

// A 250 Hz tone falls in the null of a 1 ms static two-path channel. Faded first it vanishes
// and the offset shifts nothing; shifted first to 500 Hz it would pass. The noise is set from
// the clean input, not from what is left of it.
TEST(Channel, StagesRunFadingThenOffsetThenNoise) {
  const int rate = 8000;
  const std::vector<float> in = tones(rate, {250}, 0.5, 4.0);
  Conditions conditions;
  conditions.fading = Fading{1.0, 0.0};
  conditions.offsetHz = 250.0;
  const std::vector<float> clean = simulate(in, rate, conditions).samples;
  EXPECT_LT(middlePower(clean, rate), 1e-5 * middlePower(in, rate));

  conditions.snrDb = 10.0;
  const std::vector<float> noise = difference(simulate(in, rate, conditions).samples, clean);
  const double expected = averagePower(in) / 10.0 * (rate / 2.0) / 3000.0;
  EXPECT_NEAR(10.0 * std::log10(middlePower(noise, rate) / expected), 0.0, 0.2);
}

TEST(Channel, NoiseDependsOnlyOnItsSeed) {
  const int rate = 8000;
  const std::vector<float> quiet = tones(rate, {600}, 0.1, 5.0);
  const std::vector<float> loud = tones(rate, {1700, 2100}, 0.4, 5.0);
  Conditions plain;
  plain.snrDb = 10.0;
  plain.seed = 7;
  Conditions busy;
  busy.fading = fadingProfile("moderate");
  busy.offsetHz = 40.0;
  busy.snrDb = 3.0;
  busy.power = PowerReference::Peak;
  busy.seed = 7;

  // The unit noise sequence under each output: its noise over the noise's standard deviation.
  auto unitNoiseIn = [&](const std::vector<float>& in, Conditions conditions) {
    const Received noisy = simulate(in, rate, conditions);
    conditions.snrDb.reset();
    std::vector<float> unit = difference(noisy.samples, simulate(in, rate, conditions).samples);
    for (float& v : unit) v /= static_cast<float>(std::sqrt(noisy.noisePower));
    return unit;
  };
  const std::vector<float> a = unitNoiseIn(quiet, plain), b = unitNoiseIn(loud, busy);
  ASSERT_EQ(a.size(), b.size());
  for (size_t k = 0; k < a.size(); k += 97) ASSERT_NEAR(a[k], b[k], 1e-4) << "sample " << k;

  EXPECT_EQ(simulate(loud, rate, busy).samples, simulate(loud, rate, busy).samples);
  const std::vector<float> head = unitNoise(100, 7), whole = unitNoise(a.size(), 7);
  EXPECT_EQ(head, std::vector<float>(whole.begin(), whole.begin() + 100));

  busy.seed = 8;
  const std::vector<float> other = unitNoiseIn(loud, busy);
  double cross = 0.0;
  for (size_t k = 0; k < a.size(); ++k) cross += static_cast<double>(a[k]) * other[k];
  EXPECT_LT(std::fabs(cross / static_cast<double>(a.size())), 0.03);
}

// Long tap realisations of each profile, sampled at 100 Hz: mean power 1/2 per path, the
// Gaussian spectrum's sigma (half the Doppler spread) from the mean square derivative,
// E|g'|^2 = (2 pi sigma)^2 E|g|^2, its correlation exp(-2 pi^2 sigma^2 tau^2) = 0.291 at a lag
// of half the coherence time 1/spread, and the two paths uncorrelated.
TEST(Channel, ProfilesHaveTheirDopplerSpread) {
  struct Case {
    const char* name;
    double delayMs, dopplerHz;
  };
  const Case cases[] = {{"good", 0.5, 0.1}, {"moderate", 1.0, 0.5}, {"poor", 2.0, 1.0}};
  const int rate = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Fading> profile = fadingProfile(c.name);
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->delayMs, c.delayMs);
    EXPECT_EQ(profile->dopplerHz, c.dopplerHz);

    const size_t n = static_cast<size_t>(3000.0 / c.dopplerHz * rate);
    const size_t lag = static_cast<size_t>(0.5 / c.dopplerHz * rate);
    const std::vector<Complex> g1 = fadingTap(n, rate, c.dopplerHz, 11, 0);
    const std::vector<Complex> g2 = fadingTap(n, rate, c.dopplerHz, 11, 1);
    double power = 0.0, slope = 0.0, atLag = 0.0;
    for (size_t k = 0; k + lag < n; ++k) {
      const std::complex<double> a = g1[k], b = g1[k + 1], later = g1[k + lag];
      power += std::norm(a);
      slope += std::norm((b - a) * static_cast<double>(rate));
      atLag += std::real(later * std::conj(a));
    }
    const double count = static_cast<double>(n - lag);
    power /= count;
    EXPECT_NEAR(power, 0.5, 0.04);
    const double sigma = std::sqrt(slope / count / power) / kTwoPi;
    EXPECT_NEAR(2.0 * sigma / c.dopplerHz, 1.0, 0.1);
    EXPECT_NEAR(atLag / count / power, std::exp(-std::numbers::pi * std::numbers::pi / 8.0), 0.06);
    std::complex<double> correlation = 0.0;
    for (size_t k = 0; k < n; ++k) correlation += std::complex<double>(g1[k] * std::conj(g2[k]));
    EXPECT_LT(std::abs(correlation) / static_cast<double>(n) / 0.5, 0.1);
  }
  EXPECT_FALSE(fadingProfile("none"));
  EXPECT_NE(fadingTap(1000, 8000, 1.0, 1, 0), fadingTap(1000, 8000, 1.0, 2, 0));
}

TEST(Channel, CommandLine) {
  const Command full = parseCommand({"in.wav", "--SNR", "6", "--Power", "PEAK", "--fading",
                                     "Moderate", "--doppler-hz=2", "out.wav", "--offset", "-40.5",
                                     "--seed", "18446744073709551615", "--Verbose"});
  EXPECT_FALSE(full.help);
  EXPECT_EQ(full.input, "in.wav");
  EXPECT_EQ(full.output, "out.wav");
  EXPECT_EQ(full.conditions.snrDb, 6.0);
  EXPECT_EQ(full.conditions.power, PowerReference::Peak);
  ASSERT_TRUE(full.conditions.fading);
  EXPECT_EQ(full.conditions.fading->delayMs, 1.0);
  EXPECT_EQ(full.conditions.fading->dopplerHz, 2.0);
  EXPECT_EQ(full.conditions.offsetHz, -40.5);
  EXPECT_EQ(full.conditions.seed, UINT64_MAX);
  EXPECT_TRUE(full.verbose);

  const Command plain = parseCommand({"a", "b"});
  EXPECT_FALSE(plain.conditions.snrDb);
  EXPECT_FALSE(plain.conditions.fading);
  EXPECT_EQ(plain.conditions.power, PowerReference::Average);
  EXPECT_EQ(plain.conditions.seed, 1u);
  EXPECT_FALSE(parseCommand({"a", "b", "--fading", "NONE"}).conditions.fading);
  EXPECT_EQ(plain.conditions.driftHzPerS, 0.0);
  EXPECT_EQ(parseCommand({"a", "b", "--DRIFT", "-1.5"}).conditions.driftHzPerS, -1.5);
  const Command delayOnly = parseCommand({"a", "b", "--delay-ms", "3", "--offset=+5"});
  ASSERT_TRUE(delayOnly.conditions.fading);
  EXPECT_EQ(delayOnly.conditions.fading->delayMs, 3.0);
  EXPECT_EQ(delayOnly.conditions.fading->dopplerHz, 0.0);
  EXPECT_EQ(delayOnly.conditions.offsetHz, 5.0);
  EXPECT_TRUE(parseCommand({"--snr", "ten", "--HELP"}).help);

  const std::string help = kHelp;
  const size_t lastLine = help.rfind('\n', help.size() - 2) + 1;
  EXPECT_EQ(help.compare(lastLine, 23, "Example: tarvo-channel "), 0) << help.substr(lastLine);

  const std::vector<std::vector<std::string>> wrong = {
      {},
      {"in.wav"},
      {"a", "b", "c"},
      {"a", "b", "--snr"},
      {"a", "b", "--snr", "ten"},
      {"a", "b", "--snr", "5x"},
      {"a", "b", "--snr", "nan"},
      {"a", "b", "--snr", "1000"},
      {"a", "b", "--snr", "1", "--SNR", "2"},
      {"a", "b", "--power", "median"},
      {"a", "b", "--fading", "awful"},
      {"a", "b", "--delay-ms", "-1"},
      {"a", "b", "--doppler-hz", "21"},
      {"a", "b", "--offset", "+-5"},
      {"a", "b", "--offset", "3000"},
      {"a", "b", "--drift", "101"},
      {"a", "b", "--drift", "slow"},
      {"a", "b", "--seed", "-1"},
      {"a", "b", "--seed", "1.5"},
      {"a", "b", "--verbose=yes"},
      {"a", "b", "--frobnicate", "1"},
      {"a", "b", "-x"},
  };
  for (const auto& args : wrong) {
    std::string line;
    for (const auto& a : args) line += a + " ";
    SCOPED_TRACE(line);
    try {
      parseCommand(args);
      ADD_FAILURE() << "accepted";
    } catch (const sndtools::ToolError& e) {
      EXPECT_EQ(e.exit_status(), 2);
      EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
    }
  }
}

TEST(Channel, FilesAreReadAsMonoAndWrittenAsFloat) {
  const std::string path = writeStereoPcm16Wav(11025, {16384, 0, -32768, -32768, 100, 300});
  ASSERT_FALSE(path.empty());
  const Sound sound = readSound(path);
  EXPECT_EQ(sound.rate, 11025);
  EXPECT_EQ(sound.samples, (std::vector<float>{0.25f, -1.0f, 200.0f / 32768.0f}));

  // Values beyond full scale, as noise at a low SNR gives, are kept.
  const std::vector<float> values = {1.5f, -2.25f, 0.125f, 1e-6f};
  writeFloatWav(path, 11025, values);
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  EXPECT_EQ(info.samplerate, 11025);
  EXPECT_EQ(info.channels, 1);
  std::vector<float> back(8);
  back.resize(static_cast<size_t>(sf_readf_float(file, back.data(), 8)));
  sf_close(file);
  unlink(path.c_str());
  EXPECT_EQ(back, values);

  for (auto failing : {+[] { readSound("/nonexistent/in.wav"); },
                       +[] { writeFloatWav("/nonexistent/out.wav", 8000, {0.0f}); }}) {
    try {
      failing();
      ADD_FAILURE() << "no error";
    } catch (const sndtools::ToolError& e) {
      EXPECT_EQ(e.exit_status(), 1);
    }
  }
}

}  // namespace
}  // namespace channel
