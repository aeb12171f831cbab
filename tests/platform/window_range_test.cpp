/*
 * Checks how requested window positions and sizes are brought into a window system's coordinate
 * range. The first test scales the X11 range down by a screen scale and clamps each request
 * through it, covering overflow, rounding, scales below one, NaN and infinity. The second test
 * shows that a headless window is not clamped to X11. It keeps its records' full 32-bit values,
 * with signed positions and unsigned sizes, and saturates anything beyond them.
 */
#include "platform/window_range.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "platform/headless/headless_journal.hpp"
#include "platform/headless/headless_windows.hpp"

namespace tolvek {
namespace {

// NaN and infinity reach the clamps as they are, so each clamp must still give a value in range:
// NaN gives 0 for a position and 1 for a size.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Geometry {
  double x, y, width, height;
};

struct LayoutCase {
  std::string what;
  Geometry asked;
  double scale;
  Geometry given;
};

TEST(WindowRange, ExtremeLayoutsReachX11InsideItsRange) {
  // Worked example for scale 3: the range becomes -32768 / 3 = -10922.67 and 32767 / 3 = 10922.33,
  // both rounded toward zero. Each side of a request of 40000 then clamps to 10922. A size is
  // never below 1, so a size of 0 or minus infinity becomes 1.
  const LayoutCase cases[] = {
      {"the core's 32-bit limits",
       {2147483647.0, -2147483648.0, 4294967295.0, 2147483648.0},
       1,
       {32767, -32768, 32767, 32767}},
      {"one past X11's limits", {32768, -32769, 32768, 65536}, 1, {32767, -32768, 32767, 32767}},
      {"X11's own limits", {32767, -32768, 32767, 1}, 1, {32767, -32768, 32767, 1}},
      {"no size at all", {0, 0, 0, 0}, 1, {0, 0, 1, 1}},
      {"a screen of scale 2 halves the range", {40000, -40000, 40000, 3}, 2, {16383, -16384, 16383, 3}},
      {"a scale of 3 rounds toward zero", {-40000, 40000, 40000, 1}, 3, {-10922, 10922, 10922, 1}},
      {"a scale below 1 counts as 1", {40000, 5, 5, 40000}, 0.5, {32767, 5, 5, 32767}},
      {"halves away from zero", {0.5, -0.5, 1.5, 2.5}, 1, {1, -1, 2, 3}},
      {"not a number", {kNan, kNan, kNan, kNan}, kNan, {0, 0, 1, 1}},
      {"infinities", {kInf, -kInf, kInf, -kInf}, 1, {32767, -32768, 32767, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The range is rebuilt for each case from the same X11 limits, so one case's scale never
    // carries into the next.
    const WindowRange range = kX11WindowRange.scaled_down(c.scale);
    const LogicalPosition place = clamp_position({c.asked.x, c.asked.y}, range);
    const LogicalSize size = clamp_size({c.asked.width, c.asked.height}, range);
    EXPECT_EQ(place.x, c.given.x);
    EXPECT_EQ(place.y, c.given.y);
    EXPECT_EQ(size.width, c.given.width);
    EXPECT_EQ(size.height, c.given.height);
  }
}

TEST(WindowRange, AHeadlessWindowKeepsWhatItsRecordsHold) {
  HeadlessJournal journal;
  HeadlessWindows windows(journal);
  WindowOptions options;
  options.label = "panel-a";
  // These are the core's 32-bit extremes. The record keeps them unchanged, which a clamp to X11
  // would not do.
  options.position = LogicalPosition{2147483647.0, -2147483648.0};
  options.inner_size = LogicalSize{4294967295.0, 0};
  ASSERT_TRUE(windows.build(options).ok());
  auto window = windows.find("panel-a");
  EXPECT_EQ(window->outer_position()->x, 2147483647);
  // Writing -2147483647 - 1 gives the lowest 32-bit value without a literal that would not fit in
  // int.
  EXPECT_EQ(window->outer_position()->y, -2147483647 - 1);
  EXPECT_EQ(window->inner_size()->width, 4294967295u);
  EXPECT_EQ(window->inner_size()->height, 0u);

  // Values beyond 32 bits saturate at the record's limits, and a negative height becomes 0, not 1
  // as the X11 clamp would give.
  ASSERT_TRUE(window->set_position({1e12, -1e12}).ok());
  ASSERT_TRUE(window->set_inner_size({1e12, -5}).ok());
  EXPECT_EQ(window->outer_position()->x, 2147483647);
  EXPECT_EQ(window->outer_position()->y, -2147483647 - 1);
  EXPECT_EQ(window->inner_size()->width, 4294967295u);
  EXPECT_EQ(window->inner_size()->height, 0u);
}

}  // namespace
}  // namespace tolvek
