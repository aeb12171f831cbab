/*
 * Classifies each axis as start band, middle or end band, then looks the pair up in a
 * three-by-three table of edges.
 */
#include "platform/window_edge.hpp"

#include <algorithm>
#include <cmath>

namespace tolvek {
namespace {

// -1 near the start, 1 near the end, 0 in between.
int side(double at, double length) {
  // A window 12 pixels wide gets floor(min(8, 4)) = 4-pixel bands.
  const double band = std::floor(std::min(kResizeBand, length / 3));
  if (at < band) return -1;
  if (at >= length - band) return 1;
  return 0;
}

}  // namespace

std::optional<WindowEdge> grabbed_edge(double x, double y, double width, double height) {
  static constexpr std::optional<WindowEdge> kEdges[3][3] = {
      {WindowEdge::north_west, WindowEdge::west, WindowEdge::south_west},
      {WindowEdge::north, std::nullopt, WindowEdge::south},
      {WindowEdge::north_east, WindowEdge::east, WindowEdge::south_east},
  };
  // Rows follow the x side and columns the y side: x near the end with y in the middle gives east.
  return kEdges[side(x, width) + 1][side(y, height) + 1];
}

}  // namespace tolvek
