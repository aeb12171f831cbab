/*
 * Folds one output step into the lap in progress and returns the two flags the engine also keeps
 * in its own totals. Each step adds a sample and a sixth of a tick's time, and counts in at most
 * one of the limit and knee tallies. It also updates the peak and summed force, and bins its
 * torque by whole N·m and, when the lap bin is valid, by lap position.
 */
#include "lapstats/step_accounting.hpp"

#include <cmath>

#include "numeric/numeric.hpp"

namespace vxf {

StepTotals account_output_step(LapStats& lap, const OutputStep& step) noexcept {
  StepTotals totals;
  // A sixth of the tick, in seconds: a 16.67 ms tick gives about 0.00278 s. A non-finite period
  // adds no time.
  double dt = step.tick_period_ms / 6.0 / 1000.0;
  if (!std::isfinite(dt)) {
    dt = 0.0;
  }

  saturating_increment(lap.samples);
  if (std::fabs(step.level) >= step.threshold) {
    saturating_increment(lap.clipped);
    totals.over = true;
  }
  if (std::fabs(step.input) > step.cap) {
    saturating_increment(lap.unscaled);
    totals.unscaled = true;
  }

  const double magnitude = std::isfinite(step.y) ? std::fabs(step.y) : 0.0;
  const bool at_limit = magnitude >= kLimitLevel;
  // The limit wins, so a step is never counted as both clipped and knee.
  const bool in_knee = !at_limit && std::isfinite(step.level) && std::fabs(step.level) > kKneeLevel;
  saturating_increment(lap.steps);
  lap.seconds += dt;
  if (at_limit) {
    saturating_increment(lap.clipped_steps);
    lap.clipped_s += dt;
  } else if (in_knee) {
    saturating_increment(lap.knee_steps);
    lap.knee_s += dt;
  }

  const double force = step.cap * magnitude;
  if (force > lap.peak) {
    lap.peak = force;
  }
  lap.sum += force;

  const double torque_nm = step.input * step.max_force_nm;
  if (std::isfinite(torque_nm)) {
    const double abs_torque = std::fabs(torque_nm);
    if (abs_torque > lap.iracing_peak_nm) {
      lap.iracing_peak_nm = abs_torque;
    }
    // Truncates to whole N·m: 12.7 lands in bin 12, and anything from 79 up lands in the last bin.
    const auto bin = saturate_cast<std::uint64_t>(abs_torque);
    saturating_increment(lap.torque_bins[bin < kTorqueBins - 1 ? bin : kTorqueBins - 1]);
  }

  lap.cap = step.cap;
  lap.max_force_nm = step.max_force_nm;

  if (step.lap_bin && *step.lap_bin < kLapBins) {
    const std::uint64_t b = *step.lap_bin;
    saturating_increment(lap.bin_steps[b]);
    if (at_limit) {
      saturating_increment(lap.bin_clipped[b]);
    } else if (in_knee) {
      saturating_increment(lap.bin_knee[b]);
    }
  }
  return totals;
}

}  // namespace vxf
