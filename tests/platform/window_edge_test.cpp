/*
 * Checks grabbed_edge, which maps a press at a point inside a window of a given size to the edge
 * or corner that the press would resize, or to no edge, which means the press moves the window.
 */
#include "platform/window_edge.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tolvek {
namespace {

TEST(WindowEdge, APressNearAnEdgeResizesAndElsewhereMoves) {
  struct Case {
    std::string what;
    double x, y, width, height;
    std::optional<WindowEdge> edge;
  };
  // On the 300 by 120 window the bands are 8 px deep: y 7.9 is in the top band and y 8 is not, and
  // on the right x 292 (300 minus 8) is in while 291.9 is out. In the 12 px window the bottom band
  // starts at 12 minus 4 = 8, so y 8 is south. A 1 by 1 window has no band and moves.
  const Case cases[] = {
      {"the middle", 150, 60, 300, 120, std::nullopt},
      {"top left corner", 0, 0, 300, 120, WindowEdge::north_west},
      {"top edge", 150, 7.9, 300, 120, WindowEdge::north},
      {"just below the top band", 150, 8, 300, 120, std::nullopt},
      {"top right corner", 299, 3, 300, 120, WindowEdge::north_east},
      {"left edge", 2, 60, 300, 120, WindowEdge::west},
      {"right edge, last band pixel", 292, 60, 300, 120, WindowEdge::east},
      {"just inside the right band", 291.9, 60, 300, 120, std::nullopt},
      {"bottom left corner", 1, 119, 300, 120, WindowEdge::south_west},
      {"bottom edge", 150, 115, 300, 120, WindowEdge::south},
      {"bottom right corner", 299, 119, 300, 120, WindowEdge::south_east},
      // 12 px tall: bands of 4 px leave the middle to move it.
      {"a thin window's middle", 150, 6, 300, 12, std::nullopt},
      {"a thin window's bottom", 150, 8, 300, 12, WindowEdge::south},
      {"a one-pixel window moves", 0, 0, 1, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    // The streamed text names the case that failed, because the loop alone would not show which
    // one it was.
    EXPECT_EQ(grabbed_edge(c.x, c.y, c.width, c.height), c.edge) << c.what;
  }
}

}  // namespace
}  // namespace tolvek
