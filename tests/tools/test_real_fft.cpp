// The real-input FFT against the complex one on the same values.
#include "analysis/real_fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "analysis/fft.h"
#include "base/tool_error.h"

namespace {

TEST(RealFft, GivesTheComplexFftsBinsAtEverySize) {
  // Powers of two (the estimator's), others liquid-dsp plans by other radices, and the least.
  for (const size_t size : {size_t{2}, size_t{8}, size_t{4096}, size_t{1000}, size_t{6}}) {
    std::mt19937 random(static_cast<unsigned>(size));
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    analysis::RealFft real(size);
    analysis::Fft complex(size);
    // Noise and a tone on a bin, so that a bin's place is checked, not only its size.
    for (size_t n = 0; n < size; ++n) {
      real.in()[n] = value(random) + std::cos(2.0f * 3.14159265f * 3 * static_cast<float>(n) /
                                              static_cast<float>(size));
      complex.in()[n] = real.in()[n];
    }
    const std::vector<float> before = real.in();
    real.run();
    complex.run();
    ASSERT_EQ(real.out().size(), size / 2 + 1);
    float largest = 0;
    for (const auto& bin : complex.out()) largest = std::max(largest, std::abs(bin));
    for (size_t k = 0; k <= size / 2; ++k) {
      EXPECT_LT(std::abs(real.out()[k] - complex.out()[k]), 1e-5f * largest)
          << "size " << size << ", bin " << k;
    }
    EXPECT_EQ(real.in(), before);
    // A band of bins alone, the last one among them, gives the same values there.
    analysis::RealFft band(size);
    band.in() = before;
    band.run(size / 4, size);
    for (size_t k = size / 4; k <= size / 2; ++k) EXPECT_EQ(band.out()[k], real.out()[k]);
  }
}

TEST(RealFft, RefusesAnOddSize) {
  EXPECT_THROW(analysis::RealFft(7), sndtools::ToolError);
  EXPECT_THROW(analysis::RealFft(0), sndtools::ToolError);
}

}  // namespace
