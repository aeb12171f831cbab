#include "vx_force/loop/output_shaping.hpp"

#include <algorithm>
#include <cmath>

#include "feel/limit_rise.hpp"

namespace tolvek::vx {

namespace {
constexpr double kLongestStepMs = 5.0;
constexpr double kStopSpanMs = 40.0;
constexpr double kLowestStopLevel = 0.5;
constexpr double kFadeSpanMs = 1000.0;
constexpr double kRisePerMs = 0.05;
}  // namespace

double slope_step_ms(double dt_ms) noexcept {
  if (!std::isfinite(dt_ms)) return 0.0;
  return std::clamp(dt_ms, 0.0, kLongestStepMs);
}

double stopping_output(double output, double cap, double dt_ms) noexcept {
  // Without the floor a cap of 0 (the core dropping the loop sends none)
  // leaves a step that shrinks with the force: it would never reach 0.
  const double level = std::max({cap, std::fabs(output), kLowestStopLevel});
  const double step = level * slope_step_ms(dt_ms) / kStopSpanMs;
  if (step >= std::fabs(output)) return 0.0;
  return output - std::copysign(step, output);
}

double faded_in(double fade, double dt_ms) noexcept {
  return std::min(fade + slope_step_ms(dt_ms) / kFadeSpanMs, 1.0);
}

double shaped_output(double previous, double wanted, double fade, double cap, double dt_ms) noexcept {
  const double held = std::isfinite(wanted) ? std::clamp(wanted * fade, -cap, cap) : 0.0;
  return vxf::limit_rise(previous, held, kRisePerMs * slope_step_ms(dt_ms));
}

}  // namespace tolvek::vx
