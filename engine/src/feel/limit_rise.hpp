// The rise limiter the force loop applies to every force it sends.
#pragma once

namespace vxf {

// Moves from `previous` toward `wanted` by at most `max_step`; a fall passes
// at once and a reversal restarts from zero. `max_step` must not be negative.
double limit_rise(double previous, double wanted, double max_step) noexcept;

}  // namespace vxf
