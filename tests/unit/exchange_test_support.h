// Test support for the engine and the file exchange: a temporary directory,
// a scripted console and wait, whole-file helpers, and the output formula the
// engine's results are checked against.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "dsp/compute_geometry.h"
#include "dsp/window_table.h"
#include "platform/activity_wait.h"
#include "platform/console.h"
#include "tarvo/checked.h"
#include "tarvo/error.h"
#include "tarvo/sample_stream.h"
#include "tarvo/stretch_geometry.h"

namespace tarvo::testing {

namespace fs = std::filesystem;

// A fresh directory under the system's temporary directory, removed with
// everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tarvo-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

inline Bytes readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeWholeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A console that records what is printed ("\r" for a move to column 1, "\n"
// for a new line), answers readKey from a script and runs onPrint after each
// print (the intake prints its byte count between its read and its delete).
class FakeConsole : public platform::Console {
 public:
  std::function<std::string()> onReadKey;  // no key when unset
  std::function<void()> onPrint;
  std::string log;
  int keyReads = 0;

  void print(std::string_view text) override {
    log += text;
    if (onPrint) onPrint();
  }
  void newLine() override { log += "\n"; }
  void toColumn1() override { log += "\r"; }
  std::string readKey() override {
    ++keyReads;
    return onReadKey ? onReadKey() : std::string();
  }
  std::string readLine(size_t) override { return {}; }
  void waitAnyKey() override {}
  bool redirected() const override { return true; }
  int keyboardDescriptor() const override { return descriptor; }

  int descriptor = -1;
};

// A wait that never blocks and counts how often it was asked to.
class CountingWait : public platform::ActivityWait {
 public:
  int calls = 0;
  void wait() override { ++calls; }
};

// The error number an operation stops with, 0 when it ends normally.
template <class Operation>
int errorOf(Operation&& operation) {
  try {
    operation();
  } catch (const Error& e) {
    return e.number();
  }
  return 0;
}

inline Bytes makeStream(size_t samples, const std::function<Sample(size_t)>& sampleAt) {
  Bytes stream;
  stream.reserve(samples * kBytesPerSample);
  for (size_t n = 0; n < samples; ++n) appendSample(stream, sampleAt(n));
  return stream;
}

// Full-range random samples, so that sums are large and the clip is met often.
inline Bytes randomStream(size_t samples, std::mt19937& random) {
  std::uniform_int_distribution<int> value(INT16_MIN, INT16_MAX);
  return makeStream(samples, [&](size_t) {
    return Sample{static_cast<int16_t>(value(random)), static_cast<int16_t>(value(random))};
  });
}

inline std::vector<Sample> samplesOf(const Bytes& bytes) {
  std::vector<Sample> samples;
  for (size_t k = 0; k < sampleCount(bytes); ++k) samples.push_back(sampleAt(bytes, k));
  return samples;
}

// Geometry and table of a pass, as the mode controller computes them.
struct Pass {
  StretchGeometry geometry;
  WindowTable table;
};

inline Settings settingsWith(int16_t factor, int16_t period, float window, float scale = 1.0f) {
  Settings settings;
  settings.factor = factor;
  settings.period = period;
  settings.window = window;
  settings.scale = scale;
  return settings;
}

inline Pass passFor(const Settings& settings, int16_t direction, int16_t Nprev = 2) {
  Pass pass;
  computeHops(pass.geometry, settings, direction, Nprev);
  finishGeometry(pass.geometry, settings);
  pass.table = buildWindowTable(pass.geometry.N, settings.scale);
  return pass;
}

// The output formula evaluated directly: output t sums, over the grains g
// that cover it (0 <= t - g x hopOut < N), input g x hopIn + t - g x hopOut
// times window entry t - g x hopOut, divides by 1024 truncating toward zero
// and clips at +-limit.
inline std::vector<Sample> formulaOutput(const StretchGeometry& g, const WindowTable& w,
                                         const Bytes& input, size_t count) {
  std::vector<Sample> out;
  for (int64_t t = 0; t < static_cast<int64_t>(count); ++t) {
    int64_t sumI = 0, sumQ = 0;
    for (int64_t grain = 0; grain * g.hopOut <= t; ++grain) {
      const int64_t j = t - grain * g.hopOut;
      if (j >= g.N) continue;
      const Sample s = sampleAt(input, static_cast<size_t>(grain * g.hopIn + j));
      const int32_t weight = w.entries[static_cast<size_t>(j)];
      sumI += wrappingMul32(s.i, weight);
      sumQ += wrappingMul32(s.q, weight);
    }
    const auto finish = [&](int64_t sum) {
      EXPECT_TRUE(sum >= INT32_MIN && sum <= INT32_MAX) << "sum out of 32 bits at " << t;
      return static_cast<int16_t>(std::clamp<int64_t>(sum / 1024, -g.limit, g.limit));
    };
    out.push_back({finish(sumI), finish(sumQ)});
  }
  return out;
}

// How many output samples the engine makes from a stream of `inputSamples`
// before it asks for more: it stops at the first output sample one of whose
// grains needs the last sample or one beyond.
inline size_t outputsBeforeEnd(const StretchGeometry& g, size_t inputSamples) {
  for (int64_t t = 0;; ++t) {
    for (int64_t grain = 0; grain * g.hopOut <= t; ++grain) {
      const int64_t j = t - grain * g.hopOut;
      if (j < g.N && grain * g.hopIn + j + 1 >= static_cast<int64_t>(inputSamples))
        return static_cast<size_t>(t);
    }
  }
}

}  // namespace tarvo::testing
