/*
 * Checks to_logical, which divides a physical position and size by the monitor scale and rounds to
 * whole logical pixels. Halves go away from zero, positions clamp to the int32 range, sizes clamp
 * to 0 up to the uint32 maximum, and NaN becomes 0. The loop tags each failure with the row's
 * name.
 */
#include "main/overlays/panel_geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tolvek {
namespace {

struct GeometryCase {
  const char* what;
  double x, y, width, height, scale;
  PanelGeometry logical;
};

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::uint32_t kUMax = std::numeric_limits<std::uint32_t>::max();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(PanelGeometry, ConvertsPhysicalPixelsToLogical) {
  // With scale 1.5, 301 / 1.5 = 200.67 rounds to 201 and 149 / 1.5 = 99.33 rounds to 99. With
  // scale 0, 10 / 0 is infinite and clamps, while the height 0 / 0 is NaN and gives 0.
  const GeometryCase cases[] = {
      {"scale 1.5", 301, 149, 450, 300, 1.5, {201, 99, 300, 200}},
      {"scale 1", -1920, 0, 300, 200, 1.0, {-1920, 0, 300, 200}},
      {"halves away from zero", 3, -3, 5, 1, 2.0, {2, -2, 3, 1}},
      {"just under a half", 2.999, -2.999, 4.999, 0.999, 2.0, {1, -1, 2, 0}},
      {"beyond the i32 limits", 3e9, -3e9, 5e9, 1, 1.0, {kMax, kMin, kUMax, 1}},
      {"i32 limits exactly", 2147483647.0, -2147483648.0, 4294967295.0, 0, 1.0, {kMax, kMin, kUMax, 0}},
      {"negative size", 0, 0, -10, -0.4, 1.0, {0, 0, 0, 0}},
      {"zero scale", 10, -10, 10, 0, 0.0, {kMax, kMin, kUMax, 0}},
      {"not a number", kNaN, 5, kNaN, 7, 1.0, {0, 5, 0, 7}},
      {"infinite position", kInf, -kInf, kInf, 1, 1.0, {kMax, kMin, kUMax, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_logical(c.x, c.y, c.width, c.height, c.scale), c.logical) << c.what;
  }
}

}  // namespace
}  // namespace tolvek
