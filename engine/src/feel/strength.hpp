// Strength learning (per tick) and the ratio, automatic gain and multiplier
// (per output step).
#pragma once

#include "irsdk/snapshot.hpp"

namespace vxf {

struct ForceEngine;

// Output scale factor of a strength ratio: head-room kept above 2.5.
double strength_fit(double ratio) noexcept;
// Knee zone of a strength ratio, 6 when unknown, at most 16.
double strength_zone(double ratio) noexcept;
// Output level counted as "at the limit" for a strength ratio.
double strength_threshold(double ratio) noexcept;

// The clean-peak torque above which the top 2 % of the decayed histogram
// lies, within 4..120 N·m.
double torque_percentile(const ForceEngine& engine) noexcept;

// Adds the tick's torque to the histogram, moves the clean peak and counts
// sustained corners.
void learn_strength(ForceEngine& engine, const TelemetrySnapshot& snapshot, bool driving) noexcept;

// Whether the automatic gain has seen enough to aim at its goal.
bool gain_settled(const ForceEngine& engine) noexcept;

struct StrengthStep {
  double zone = 6.0;
  double threshold = 0.0;
  double multiplier = 0.0;
};

// Runs at the start of each computed output step. `substep_dt_ms` is the time
// since the previous sub-step, taken before the step overwrote that time.
StrengthStep step_strength(ForceEngine& engine, double max_force_nm, double cap, double substep_ms,
                           double substep_dt_ms) noexcept;

}  // namespace vxf
