/*
 * Tests saturate_cast, which truncates a double toward zero, clamps it to the target integer
 * type's range and maps NaN to 0. It also tests saturating_increment and saturating_add, which
 * stop at the type's maximum instead of wrapping.
 */
#include "numeric/numeric.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

TEST(SaturateCast, TruncatesAndSaturates) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(vxf::saturate_cast<std::int32_t>(3.9), 3);
  EXPECT_EQ(vxf::saturate_cast<std::int32_t>(-3.9), -3);
  EXPECT_EQ(vxf::saturate_cast<std::int32_t>(1e12), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(vxf::saturate_cast<std::int32_t>(-1e12), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(vxf::saturate_cast<std::int32_t>(2147483647.5), 2147483647);
  EXPECT_EQ(vxf::saturate_cast<std::int32_t>(std::nan("")), 0);
  EXPECT_EQ(vxf::saturate_cast<std::uint64_t>(inf), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(vxf::saturate_cast<std::uint64_t>(-inf), 0u);
  // 2^64 is one above the uint64 maximum and must clamp to it rather than wrap to 0.
  EXPECT_EQ(vxf::saturate_cast<std::uint64_t>(18446744073709551616.0),
            std::numeric_limits<std::uint64_t>::max());
  // 9.3e18 exceeds the int64 maximum of about 9.22e18.
  EXPECT_EQ(vxf::saturate_cast<std::int64_t>(9.3e18), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(vxf::saturate_cast<std::uint8_t>(255.9), 255);
  EXPECT_EQ(vxf::saturate_cast<std::uint8_t>(256.0), 255);
}

TEST(SaturatingCounters, StopAtMaximum) {
  std::uint32_t counter = std::numeric_limits<std::uint32_t>::max() - 1;
  vxf::saturating_increment(counter);
  vxf::saturating_increment(counter);
  EXPECT_EQ(counter, std::numeric_limits<std::uint32_t>::max());
  // 65530 + 10 would wrap to 4 in uint16; it stops at 65535 instead.
  EXPECT_EQ(vxf::saturating_add<std::uint16_t>(65530, 10), 65535);
  EXPECT_EQ(vxf::saturating_add<std::uint16_t>(10, 10), 20);
}

}  // namespace
