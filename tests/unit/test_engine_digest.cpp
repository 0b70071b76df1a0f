// The engine's output bytes, for fixed inputs and the settings of the engine and geometry
// tables, against digests made on amd64, so every architecture must give the same bytes.
// To remake the table (only after a deliberate change of the engine's output), run
//   TARVO_PRINT_DIGESTS=1 build/tests/unit_test_engine_digest
// on amd64 and paste the printed rows over kDigests.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "dsp/stretch_engine.h"
#include "exchange_test_support.h"

namespace tarvo {
namespace {

using testing::makeStream;
using testing::passFor;
using testing::settingsWith;

// 64-bit FNV-1a of a byte string.
uint64_t fnv1a64(const Bytes& bytes) {
  uint64_t hash = 0xcbf29ce484222325u;
  for (const uint8_t byte : bytes) {
    hash ^= byte;
    hash *= 0x100000001b3u;
  }
  return hash;
}

// Full-range samples from a 32-bit linear congruential generator: the same on every platform
// and standard library, unlike the library's distributions.
Bytes noiseInput(size_t samples) {
  uint32_t state = 12345;
  const auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return static_cast<int16_t>(static_cast<uint16_t>(state >> 16));
  };
  return makeStream(samples, [&](size_t) {
    const int16_t i = next();
    return Sample{i, next()};
  });
}

// A quiet sawtooth on I and a slower negative one on Q: no clip, so every truncation shows.
Bytes rampInput(size_t samples) {
  return makeStream(samples, [](size_t n) {
    return Sample{static_cast<int16_t>(static_cast<int>(n % 97) * 61 - 2900),
                  static_cast<int16_t>(-static_cast<int>(n % 389) * 13)};
  });
}

// Everything the engine flushes when the whole input comes at the first intake.
Bytes engineOutput(const Settings& settings, int16_t direction, const Bytes& input) {
  const auto [g, w] = passFor(settings, direction);
  Bytes output;
  PassState state;
  int calls = 0;
  runEngine(
      state, g, w,
      [&](PassState& s) {
        output.insert(output.end(), s.output.begin(), s.output.end());
        s.output.clear();
      },
      [&](PassState& s) {
        if (calls++ == 0)
          s.input = input;
        else
          s.key.assign(1, 'q');  // GCC 12 warns falsely (-Wrestrict) on = "q" here
      });
  return output;
}

struct Digest {
  int16_t factor, period;
  float window, scale;
  int16_t direction;
  int input;  // 0 noise, 1 ramp
  uint64_t fnv;
};

// The settings of the engine's formula table and the geometry table, both directions, both
// inputs; made on amd64.
constexpr int16_t rx = kModeReceive, tx = kModeTransmit;
const Digest kDigests[] = {
    {3, 24, 1.25f, 1.00f, rx, 0, 0xa4673e8360514d0cu},
    {3, 24, 1.25f, 1.00f, rx, 1, 0x6df2d0a9a245eee3u},
    {3, 24, 1.25f, 1.00f, tx, 0, 0x55d7e7b49f508351u},
    {3, 24, 1.25f, 1.00f, tx, 1, 0x7cba84a64260eaf0u},
    {1, 24, 1.25f, 1.00f, rx, 0, 0xcfcf2b27f3f8f36cu},
    {1, 24, 1.25f, 1.00f, rx, 1, 0xd20b07c1faf7f4d9u},
    {1, 24, 1.25f, 1.00f, tx, 0, 0xcfcf2b27f3f8f36cu},
    {1, 24, 1.25f, 1.00f, tx, 1, 0xd20b07c1faf7f4d9u},
    {3, 24, 0.80f, 1.00f, rx, 0, 0x34b5e6da7087919bu},
    {3, 24, 0.80f, 1.00f, rx, 1, 0x662a6e992a765d40u},
    {3, 24, 0.80f, 1.00f, tx, 0, 0x83ebb65c7851e67au},
    {3, 24, 0.80f, 1.00f, tx, 1, 0x4b1ff049802f4915u},
    {4, 16, 2.00f, 1.00f, rx, 0, 0x6deeba92a03e6017u},
    {4, 16, 2.00f, 1.00f, rx, 1, 0x9c549d2b1fec8356u},
    {4, 16, 2.00f, 1.00f, tx, 0, 0xe3791882023f23acu},
    {4, 16, 2.00f, 1.00f, tx, 1, 0xdf69af3dd536bca6u},
    {2, 30, 1.50f, 3.00f, rx, 0, 0x3a77f4b0a1574e68u},
    {2, 30, 1.50f, 3.00f, rx, 1, 0xfbd531ad755d02c1u},
    {2, 30, 1.50f, 3.00f, tx, 0, 0x02178630f6575ec0u},
    {2, 30, 1.50f, 3.00f, tx, 1, 0x597a817764ef7114u},
    {3, 24, 0.01f, 1.00f, rx, 0, 0x1108dc46a015bb04u},
    {3, 24, 0.01f, 1.00f, rx, 1, 0xaae57a9eed55b97au},
    {3, 24, 0.01f, 1.00f, tx, 0, 0x32184b5acc274ed3u},
    {3, 24, 0.01f, 1.00f, tx, 1, 0x4c11f348eaf3758bu},
    {1, 10, 1.25f, 1.00f, rx, 0, 0x4769197f559ef65cu},
    {1, 10, 1.25f, 1.00f, rx, 1, 0x70466b6945690984u},
    {1, 10, 1.25f, 1.00f, tx, 0, 0x4769197f559ef65cu},
    {1, 10, 1.25f, 1.00f, tx, 1, 0x70466b6945690984u},
    {4, 24, 1.25f, 1.00f, rx, 0, 0x42036f208b8e9b69u},
    {4, 24, 1.25f, 1.00f, rx, 1, 0xd01cc30c2da8eeddu},
    {4, 24, 1.25f, 1.00f, tx, 0, 0x6e7776259f8c5f92u},
    {4, 24, 1.25f, 1.00f, tx, 1, 0xba252e2a209c3063u},
};

TEST(EngineDigest, OutputBytesMatchTheAmd64Table) {
  const Bytes inputs[] = {noiseInput(3000), rampInput(3000)};
  const bool print = std::getenv("TARVO_PRINT_DIGESTS") != nullptr;
  for (const Digest& d : kDigests) {
    const Bytes output = engineOutput(settingsWith(d.factor, d.period, d.window, d.scale),
                                      d.direction, inputs[d.input]);
    const uint64_t fnv = fnv1a64(output);
    if (print) {
      std::printf("    {%d, %d, %.2ff, %.2ff, %s, %d, 0x%016" PRIx64 "u},\n", d.factor, d.period,
                  static_cast<double>(d.window), static_cast<double>(d.scale),
                  d.direction == rx ? "rx" : "tx", d.input, fnv);
      continue;
    }
    EXPECT_GT(output.size(), 0u);
    EXPECT_EQ(fnv, d.fnv) << "factor " << d.factor << " period " << d.period << " window "
                          << d.window << " scale " << d.scale << " direction " << d.direction
                          << " input " << d.input;
  }
}

}  // namespace
}  // namespace tarvo
