// Front-grip model: learns the car's steering response and, per lateral-g
// level, its normal yaw ratio, so that understeer can be told from normal
// cornering on any car.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace vxf {

inline constexpr std::size_t kResponseBins = 400;  // over 0..0.1
inline constexpr std::size_t kGripLevels = 4;
inline constexpr std::size_t kGripRatioBins = 200;  // over a ratio of 0..2

struct GripModel {
  std::optional<double> smoothed_speed_angle;  // speed x steering angle, smoothed
  std::array<double, kResponseBins> response_bins{};
  std::uint32_t response_count = 0;
  std::array<std::array<double, kGripRatioBins>, kGripLevels> level_bins{};
  std::array<std::uint32_t, kGripLevels> level_counts{};
  double grip_level = 0.0;
  std::uint32_t onset_ticks = 0;
  std::uint32_t release_ticks = 0;
  bool grip_active = false;
};

GripModel new_grip_model() noexcept;

// Forgets the model's short-term part; the learned histograms stay.
void reset_grip_transient(GripModel& model) noexcept;

}  // namespace vxf
