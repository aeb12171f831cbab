// Conversion of a panel window's physical geometry into the logical pixels
// the core lays panels out in.
#pragma once

#include <cstdint>

namespace tolvek {

// A panel's place and inner size in logical pixels.
struct PanelGeometry {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const PanelGeometry&, const PanelGeometry&) = default;
};

// Divides by the scale and rounds halves away from zero; results saturate at
// the field's limits and a not-a-number quotient becomes 0.
PanelGeometry to_logical(double physical_x, double physical_y, double physical_width, double physical_height,
                         double scale);

}  // namespace tolvek
