// Grain geometry for both directions and the window table.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "dsp/compute_geometry.h"
#include "dsp/window_table.h"
#include "exchange_test_support.h"
#include "tarvo/error.h"

namespace tarvo {
namespace {

struct GeometryCase {
  const char* name;
  int16_t factor, period;
  float window;
  int16_t direction, Nprev;
  int16_t hopIn, hopOut, keep, step, N, need;
};

TEST(Geometry, SettingsToGeometry) {
  const int16_t rx = kModeReceive, tx = kModeTransmit;
  const GeometryCase cases[] = {
      {"defaults rx first pass", 3, 24, 1.25f, rx, 2, 24, 72, 64, -48, 90, 128},
      {"defaults rx later pass", 3, 24, 1.25f, rx, 90, 24, 72, 192, -48, 90, 384},
      {"defaults tx first pass", 3, 24, 1.25f, tx, 2, 72, 24, 256, 48, 90, 512},
      {"defaults tx later pass", 3, 24, 1.25f, tx, 90, 72, 24, 320, 48, 90, 640},
      {"factor 1", 1, 24, 1.25f, rx, 2, 24, 24, 64, 0, 30, 128},
      {"factor 1 period 10", 1, 10, 1.25f, tx, 2, 10, 10, 64, 0, 12, 128},
      {"window 0.01", 3, 24, 0.01f, rx, 2, 24, 72, 64, -48, 1, 128},
      {"factor 4 rx", 4, 24, 1.25f, rx, 90, 24, 96, 192, -72, 120, 384},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s;
    s.factor = c.factor;
    s.period = c.period;
    s.window = c.window;
    StretchGeometry g;
    computeHops(g, s, c.direction, c.Nprev);
    finishGeometry(g, s);
    EXPECT_EQ(g.hopIn, c.hopIn);
    EXPECT_EQ(g.hopOut, c.hopOut);
    EXPECT_EQ(g.keep, c.keep);
    EXPECT_EQ(g.step, c.step);
    EXPECT_EQ(g.N, c.N);
    EXPECT_EQ(g.need, c.need);
    EXPECT_EQ(g.outChunk, 64);
    EXPECT_EQ(g.limit, 20000);
  }
}

int geometryError(int16_t factor, int16_t period, float window, int16_t direction) {
  Settings s;
  s.factor = factor;
  s.period = period;
  s.window = window;
  StretchGeometry g;
  return testing::errorOf([&] {
    computeHops(g, s, direction, 2);
    finishGeometry(g, s);
  });
}

TEST(Geometry, SixteenBitStepsOverflow) {
  // factor^2 x period on transmit: 37 x 37 x 24 = 32856.
  EXPECT_EQ(geometryError(37, 24, 1.25f, kModeTransmit), kOverflow);
  EXPECT_EQ(geometryError(10, 24, 1.0f, kModeTransmit), 0);
  EXPECT_EQ(geometryError(1000, 33, 1.25f, kModeReceive), kOverflow);
  // keep 16384 or more: need = 2 x keep overflows.
  EXPECT_EQ(geometryError(700, 24, 1.0f, kModeReceive), kOverflow);
  // The tap count itself rounds out of 16 bits.
  EXPECT_EQ(geometryError(3, 24, 1000.0f, kModeReceive), kOverflow);
}

TEST(WindowTable, DefaultEntries) {
  const WindowTable t = buildWindowTable(90, 1.0f);
  ASSERT_EQ(t.entries.size(), 90u);
  const int32_t start[] = {18, 54, 89, 125, 160, 195, 230, 265};
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(t.entries[i], start[i]) << i;
  EXPECT_EQ(t.entries[44], 1024);
  EXPECT_EQ(t.entries[45], 1024);
  EXPECT_EQ(std::accumulate(t.entries.begin(), t.entries.end(), 0), 58670);
  for (size_t i = 0; i < 90; ++i) EXPECT_EQ(t.entries[i], t.entries[89 - i]) << i;
}

TEST(WindowTable, ScaleAndSmallTables) {
  EXPECT_EQ(buildWindowTable(90, 0.5f).entries[0], 9);
  EXPECT_EQ(buildWindowTable(1, 1.0f).entries, std::vector<int32_t>{1024});
  EXPECT_EQ(buildWindowTable(12, 1.0f).entries.size(), 12u);
  EXPECT_EQ(buildWindowTable(16384, 1.0f).entries.size(), 16384u);
  EXPECT_EQ(initialWindowTable().entries.size(), 2u);
}

TEST(WindowTable, PiIsTheFloatValue) {
  // With the exact pi, entry 75 of a 151-entry table would differ by one.
  const WindowTable t = buildWindowTable(151, 1.0f);
  const double exactPi = 3.14159265358979323846;
  int differing = 0;
  for (int i = 0; i < 151; ++i) {
    const double exact = std::nearbyint(1024.0 * std::sin(((i + 0.5) * exactPi) / 151));
    if (exact != t.entries[static_cast<size_t>(i)]) ++differing;
  }
  EXPECT_GT(differing, 0);
}

TEST(WindowTable, TapCountOutOfRangeIsTheSubscriptError) {
  for (int16_t n : {int16_t{0}, int16_t{-5}, int16_t{16385}})
    EXPECT_EQ(testing::errorOf([&] { buildWindowTable(n, 1.0f); }), kSubscriptRange) << n;
}

}  // namespace
}  // namespace tarvo
