/*
 * Rate limits a rising force: the magnitude may fall at once, grows by at most max_step, and a
 * sign change jumps to wanted kept within ±max_step.
 */
#include "feel/limit_rise.hpp"

#include <cmath>

#include "numeric/numeric.hpp"

namespace vxf {

double limit_rise(double previous, double wanted, double max_step) noexcept {
  // Zero on either side is no reversal, so a rise from 0 is rate-limited.
  const bool reversal = previous != 0.0 && wanted != 0.0 && ((previous > 0.0) != (wanted > 0.0));
  if (reversal) {
    return clamp(wanted, -max_step, max_step);
  }
  if (std::abs(previous) >= std::abs(wanted)) {
    return wanted;
  }
  return previous + clamp(wanted - previous, -max_step, max_step);
}

}  // namespace vxf
