/*
 * Follows the forward gear tick by tick, reports each shift with the engine speed before and after
 * it, and learns each gear's ratio from samples. track_gear keeps the last gear and rpm in a
 * GearTracker and reads the learned GearRatios to estimate the rpm a shift lands on. learn_ratio
 * is the only writer of those ratios. forget_gear clears the tracker so the next forward gear is
 * taken without reporting a shift.
 */
#include "gearing/gear_tracker.hpp"

#include <algorithm>
#include <cmath>

#include "numeric/numeric.hpp"

namespace vxf {

KnownRatio known_ratio(const GearRatios& ratios, std::int32_t gear) noexcept {
  if (!is_forward_gear(gear)) {
    return {};
  }
  // Gears 1..10 map to indices 0..9 of the ten-entry array.
  const GearRatio& entry = ratios[static_cast<std::size_t>(gear - kLowestGear)];
  return KnownRatio{entry.samples >= kRatioKnownSamples, entry.ratio};
}

std::optional<ShiftEvent> track_gear(GearTracker& tracker, const GearRatios& ratios, std::int32_t gear,
                                     double rpm) noexcept {
  // Neutral keeps the known gear and last rpm, so a quick shift through neutral is still reported
  // from the old gear.
  if (gear == 0) {
    saturating_increment(tracker.neutral_ticks);
    tracker.stable_ticks = 0;
    return std::nullopt;
  }
  // Reverse or any gear above 10 drops the known gear, so the next forward gear reports no shift.
  if (!is_forward_gear(gear)) {
    tracker.known = false;
    return std::nullopt;
  }
  std::optional<ShiftEvent> shift;
  if (tracker.known && tracker.gear == gear) {
    saturating_increment(tracker.stable_ticks);
  } else {
    // A long neutral is not a shift: the driver stopped or coasted.
    if (tracker.known && tracker.neutral_ticks < 16) {
      ShiftEvent event;
      event.rpm_before = tracker.last_rpm;
      event.rpm_after = rpm;
      const KnownRatio from = known_ratio(ratios, tracker.gear);
      const KnownRatio to = known_ratio(ratios, gear);
      if (from.known && to.known && from.ratio > 0.0) {
        // The rpm is scaled by the ratio change but never set below the reported rpm. For example,
        // 7000 rpm from ratio 100 to ratio 80 gives 5600; a reported 6000 rpm is used instead.
        event.rpm_after = std::max(event.rpm_before * to.ratio / from.ratio, rpm);
      }
      event.gear_from = tracker.gear;
      event.gear_to = gear;
      shift = event;
    }
    tracker.known = true;
    tracker.gear = gear;
    tracker.stable_ticks = 0;
  }
  // Any forward-gear tick ends a spell in neutral.
  tracker.neutral_ticks = 0;
  tracker.last_rpm = rpm;
  return shift;
}

void forget_gear(GearTracker& tracker) noexcept {
  tracker.known = false;
  tracker.last_rpm = 0.0;
  tracker.stable_ticks = 0;
  tracker.neutral_ticks = 0;
}

void learn_ratio(GearRatio& gear, double sample) noexcept {
  if (gear.samples == 0) {
    gear.ratio = sample;
    gear.samples = 1;
    return;
  }
  if (gear.samples < kRatioKnownSamples) {
    // Until 120 samples are in, each sample moves the ratio by at most 0.2 % of itself. For
    // example, ratio 100 and sample 110 move it to 100.2.
    const double step = 0.002 * gear.ratio;
    gear.ratio += clamp(sample - gear.ratio, -step, step);
    ++gear.samples;
    return;
  }
  // A known ratio only follows samples close to it: slip must not teach it.
  if (std::abs(sample / gear.ratio - 1.0) <= 0.03) {
    // For example, a known ratio of 100 only takes samples from 97 to 103, each moving it by at
    // most 0.05.
    const double step = 0.0005 * gear.ratio;
    gear.ratio += clamp(sample - gear.ratio, -step, step);
  }
}

}  // namespace vxf
