#include "main/overlays/panel_geometry.hpp"

#include <cmath>

#include "numeric/numeric.hpp"

namespace tolvek {

namespace {

// std::round already rounds halves away from zero; the cast then saturates.
template <typename T>
T logical(double physical, double scale) {
  return vxf::saturate_cast<T>(std::round(physical / scale));
}

}  // namespace

PanelGeometry to_logical(double physical_x, double physical_y, double physical_width, double physical_height,
                         double scale) {
  return PanelGeometry{logical<std::int32_t>(physical_x, scale), logical<std::int32_t>(physical_y, scale),
                       logical<std::uint32_t>(physical_width, scale),
                       logical<std::uint32_t>(physical_height, scale)};
}

}  // namespace tolvek
