/*
 * Clamps logical window positions and sizes into a range converted from physical pixels, rounding
 * to whole pixels.
 */
#include "platform/window_range.hpp"

#include <algorithm>
#include <cmath>

namespace tolvek {
namespace {

double clamp_whole(double value, double low, double high, double if_nan) {
  // A NaN falls back to a clamped default, because clamp would pass NaN through unchanged.
  if (std::isnan(value)) return std::clamp(if_nan, low, high);
  return std::clamp(std::round(value), low, high);
}

}  // namespace

WindowRange WindowRange::scaled_down(double scale) const {
  // Scales below 1, or NaN, count as 1; a scale of 1.5 turns a maximum position of 3000 into 2000.
  const double factor = std::isnan(scale) ? 1 : std::max(1.0, scale);
  // Toward zero, so that every logical pixel of the range is inside the physical one.
  return {std::ceil(min_position / factor), std::floor(max_position / factor), std::ceil(min_size / factor),
          std::floor(max_size / factor)};
}

LogicalPosition clamp_position(LogicalPosition position, const WindowRange& range) {
  return {clamp_whole(position.x, range.min_position, range.max_position, 0),
          clamp_whole(position.y, range.min_position, range.max_position, 0)};
}

LogicalSize clamp_size(LogicalSize size, const WindowRange& range) {
  // A NaN size falls back to the minimum size.
  return {clamp_whole(size.width, range.min_size, range.max_size, range.min_size),
          clamp_whole(size.height, range.min_size, range.max_size, range.min_size)};
}

}  // namespace tolvek
