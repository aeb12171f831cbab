// Gear tracking and the learning of each gear's ratio of engine speed to
// road speed, from which the wheel slip follows.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace vxf {

inline constexpr std::int32_t kLowestGear = 1;
inline constexpr std::int32_t kHighestGear = 10;
inline constexpr std::uint32_t kRatioKnownSamples = 120;

struct GearTracker {
  bool known = false;
  std::int32_t gear = 0;
  std::uint32_t stable_ticks = 0;
  std::uint32_t neutral_ticks = 0;
  double last_rpm = 0.0;
};

// rpm per m/s of one forward gear.
struct GearRatio {
  double ratio = 0.0;
  std::uint32_t samples = 0;
};

using GearRatios = std::array<GearRatio, kHighestGear>;

struct ShiftEvent {
  double rpm_before = 0.0;
  double rpm_after = 0.0;
  std::int32_t gear_from = 0;
  std::int32_t gear_to = 0;
};

struct KnownRatio {
  bool known = false;
  double ratio = 0.0;
};

constexpr bool is_forward_gear(std::int32_t gear) noexcept {
  return gear >= kLowestGear && gear <= kHighestGear;
}

KnownRatio known_ratio(const GearRatios& ratios, std::int32_t gear) noexcept;

// Follows the gear of one tick. `rpm` must be finite; the caller forgets the
// tracker (`forget_gear`) when the gear or rpm is missing or the car is off
// track. Returns the shift made on this tick, if any.
std::optional<ShiftEvent> track_gear(GearTracker& tracker, const GearRatios& ratios, std::int32_t gear,
                                     double rpm) noexcept;

void forget_gear(GearTracker& tracker) noexcept;

// Takes one sample s = rpm / speed of a gear into its ratio.
void learn_ratio(GearRatio& gear, double sample) noexcept;

}  // namespace vxf
