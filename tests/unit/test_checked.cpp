// The checked 16- and 32-bit arithmetic at its edges, and rounding halves to
// even.
#include "tarvo/checked.h"

#include <gtest/gtest.h>

#include "exchange_test_support.h"

namespace tarvo {
namespace {

using testing::errorOf;

TEST(Checked, SixteenBitResultsStopAtTheEdges) {
  EXPECT_EQ(add16(32766, 1, ""), 32767);
  EXPECT_EQ(errorOf([] { add16(32767, 1, ""); }), kOverflow);
  EXPECT_EQ(sub16(-32767, 1, ""), -32768);
  EXPECT_EQ(errorOf([] { sub16(-32768, 1, ""); }), kOverflow);
  EXPECT_EQ(mul16(-128, 256, ""), -32768);
  EXPECT_EQ(errorOf([] { mul16(128, 256, ""); }), kOverflow);
  EXPECT_EQ(errorOf([] { mul16(-1, -32768, ""); }), kOverflow);
}

TEST(Checked, ThirtyTwoBitSumsStopButProductsWrap) {
  EXPECT_EQ(add32(INT32_MAX - 1, 1, ""), INT32_MAX);
  EXPECT_EQ(errorOf([] { add32(INT32_MAX, 1, ""); }), kOverflow);
  EXPECT_EQ(errorOf([] { add32(INT32_MIN, -1, ""); }), kOverflow);
  EXPECT_EQ(wrappingMul32(65536, 65536), 0);
  EXPECT_EQ(wrappingMul32(-32768, 1024), -33554432);
}

TEST(Checked, RoundingHalvesToEven) {
  const std::pair<double, int16_t> cases[] = {
      {2.5, 2}, {3.5, 4},   {2.51, 3}, {-2.5, -2},       {-3.5, -4},        {0.5, 0},
      {1.5, 2}, {12.5, 12}, {0.72, 1}, {32767.4, 32767}, {-32768.5, -32768}};
  for (const auto& [value, rounded] : cases) EXPECT_EQ(round16(value, ""), rounded) << value;
  EXPECT_EQ(errorOf([] { round16(32767.5, ""); }), kOverflow);
  EXPECT_EQ(errorOf([] { round16(-32768.6, ""); }), kOverflow);
  EXPECT_EQ(errorOf([] { round16(40000, ""); }), kOverflow);
  EXPECT_EQ(errorOf([] { round16(std::nan(""), ""); }), kOverflow);
}

}  // namespace
}  // namespace tarvo
