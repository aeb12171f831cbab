/*
 * Bends the output magnitude above 0.75 into a slope of 1/zone, joining it smoothly, and cuts at
 * 1.
 */
#include "feel/soft_knee.hpp"

#include <algorithm>
#include <cmath>

namespace vxf {

double soft_knee(double y, double zone) noexcept {
  if (!std::isfinite(y)) {
    return 0.0;
  }
  const double z = std::isfinite(zone) ? std::max(zone, 1.0) : 6.0;
  const double a = std::abs(y);
  double shaped = 0.0;
  if (a <= 0.75) {
    shaped = a;
  } else if (a < 1.05) {
    // With z 6, a 1.05 gives 0.925, matching the upper branch.
    shaped = a + (1.0 / z - 1.0) * (a - 0.75) * (a - 0.75) / 0.6;
  } else {
    shaped = (a - 0.9) / z + 0.9;
  }
  return std::copysign(std::min(shaped, 1.0), y);
}

}  // namespace vxf
