/*
 * Divides the tick's newest torque by the car's wheel strength; 6 N·m against 12 N·m gives 0.5.
 * The torque comes from the last used sub-sample, or else from the wheel torque channel.
 */
#include "stats/torque_ratio.hpp"

#include <cmath>

namespace vxf {

std::optional<double> torque_ratio(const TelemetrySnapshot& snapshot) noexcept {
  const OptionalF32 strength = snapshot.max_force_nm;
  // Compared as the float it was delivered as.
  if (strength.present == 0 || !std::isfinite(strength.value) || !(strength.value >= 0.5F)) {
    return std::nullopt;
  }
  float torque = 0.0F;
  // Sub-samples beyond kMaxSubSamples are ignored, so the newest used one sits at n − 1.
  if (snapshot.torque_count > 0) {
    const std::uint64_t n = snapshot.torque_count < kMaxSubSamples ? snapshot.torque_count : kMaxSubSamples;
    torque = snapshot.torque_samples[n - 1];
  } else if (snapshot.wheel_torque.present != 0) {
    torque = snapshot.wheel_torque.value;
  } else {
    return std::nullopt;
  }
  if (!std::isfinite(torque)) {
    return std::nullopt;
  }
  return static_cast<double>(torque) / static_cast<double>(strength.value);
}

}  // namespace vxf
