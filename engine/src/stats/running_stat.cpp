#include "stats/running_stat.hpp"

#include <cmath>

#include "numeric/numeric.hpp"

namespace vxf {

void RunningStat::add(double value) noexcept {
  saturating_increment(count);
  const double d = value - mean;
  mean += d / static_cast<double>(count);
  m2 += (value - mean) * d;
  // A NaN never wins the comparison, so it never replaces a maximum.
  if (count == 1 || value > max || (std::isnan(max) && !std::isnan(value))) {
    max = value;
  }
}

}  // namespace vxf
