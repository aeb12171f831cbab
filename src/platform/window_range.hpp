// What a window system takes for a window's place and inner size. The core
// lays panels out with the full 32-bit range; a window system holds far less
// (X11 keeps places in 16 bits and wraps what is beyond), so a back-end
// clamps every place and size into its range before it hands them on.
#pragma once

#include "platform/web_windows.hpp"

namespace tolvek {

// Whole pixels, in the units the back-end is given them (logical pixels).
struct WindowRange {
  double min_position = 0;
  double max_position = 0;
  double min_size = 0;
  double max_size = 0;

  // The range in logical pixels on a screen that draws `scale` physical
  // pixels for each logical one (a factor below 1 counts as 1).
  WindowRange scaled_down(double scale) const;
};

// X11: places are signed 16-bit, and GDK refuses sizes beyond 32767; a
// window has at least one pixel each way.
inline constexpr WindowRange kX11WindowRange{-32768, 32767, 1, 32767};

// Round halves away from zero, then clamp into the range; a coordinate that
// is not a number becomes 0, a size that is not a number the smallest size.
LogicalPosition clamp_position(LogicalPosition position, const WindowRange& range);
LogicalSize clamp_size(LogicalSize size, const WindowRange& range);

}  // namespace tolvek
