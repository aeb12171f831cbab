// Distances along a closed lap.
#pragma once

#include <cmath>

namespace vxf {

// x folded into [0, length_m): the remainder keeps the sign of x and is then
// moved up by one lap when negative.
inline double wrap_distance(double x, double length_m) noexcept {
  double r = std::fmod(x, length_m);
  if (r < 0.0) {
    r += length_m;
  }
  // A tiny negative remainder can round up to a whole lap.
  return r >= length_m ? 0.0 : r;
}

}  // namespace vxf
