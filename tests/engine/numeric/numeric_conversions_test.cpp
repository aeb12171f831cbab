/*
 * Tests narrow_to_float, which converts double to float rounding to nearest-even, overflows to
 * infinity and keeps the sign of zero. It also tests wrap, which maps a value into [0, period) and
 * gives NaN for an infinite value or a zero period.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "numeric/numeric.hpp"

namespace {

TEST(NarrowToFloat, RoundsLikeTheHardwareAndOverflowsToInfinity) {
  constexpr float max = std::numeric_limits<float>::max();
  constexpr float inf = std::numeric_limits<float>::infinity();
  struct Case {
    double in;
    float out;
  };
  const Case cases[] = {
      {0.1, 0.1F},
      {-0.0, -0.0F},
      {1e30, 1e30F},
      {static_cast<double>(max), max},
      {0x1.fffffefffffffp127, max},  // just below the half-way point
      {0x1.ffffffp127, inf},         // the tie rounds to even: infinity
      {1e300, inf},
      {-1e300, -inf},
      {std::numeric_limits<double>::infinity(), inf},
      {1e-50, 0.0F},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vxf::narrow_to_float(c.in), c.out) << c.in;
    // The sign is checked separately because EXPECT_EQ finds −0.0F equal to 0.0F.
    EXPECT_EQ(std::signbit(vxf::narrow_to_float(c.in)), std::signbit(c.out)) << c.in;
  }
  // NaN stays NaN; it is checked with isnan because it never compares equal.
  EXPECT_TRUE(std::isnan(vxf::narrow_to_float(std::nan(""))));
}

TEST(Wrap, KeepsValuesInOnePeriod) {
  EXPECT_EQ(vxf::wrap(5.0, 4.0), 1.0);
  EXPECT_EQ(vxf::wrap(-1.0, 4.0), 3.0);
  EXPECT_EQ(vxf::wrap(-8.0, 4.0), 0.0);  // fmod gives -0.0, which is not below 0
  EXPECT_EQ(vxf::wrap(0.25, 1.0), 0.25);
  EXPECT_TRUE(std::isnan(vxf::wrap(std::numeric_limits<double>::infinity(), 4.0)));
  EXPECT_TRUE(std::isnan(vxf::wrap(1.0, 0.0)));
}

}  // namespace
