// Where a press on a window that the user drags to place it grabs the
// window: near an edge or a corner it resizes the window from there, anywhere
// else it moves it.
#pragma once

#include <optional>

namespace tolvek {

enum class WindowEdge { north_west, north, north_east, west, east, south_west, south, south_east };

// How near an edge a press resizes, in logical pixels.
inline constexpr double kResizeBand = 8;

// The edge or corner grabbed by a press at (x, y) from the window's top left
// corner, in a window of that size; empty when the press moves the window.
// In a small window the bands shrink to a third of its width or height each
// (whole pixels), so that its middle still moves it.
std::optional<WindowEdge> grabbed_edge(double x, double y, double width, double height);

}  // namespace tolvek
