/*
 * Turns each telemetry tick into an optional bump level for the car effects. detect_bump only runs
 * on track above 15 m/s. It keeps a three-value window of vertical acceleration, measured in g
 * beyond gravity, and asks bump_stop_hit whether any wheel's shock deflection came close to that
 * wheel's learned peak. A stop hit scores 1 and a sharp vertical rise scores 0.5 to 1. Both need
 * smooth ground, and each counted bump starts a 200 ms hold-off. BumpState carries the window, the
 * peaks, the rearm flags and the driven ticks from call to call.
 */
#include "car_effects/bump_detector.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "irsdk/snapshot.hpp"
#include "numeric/numeric.hpp"
#include "texture/snapshot_values.hpp"

namespace vxf {
namespace {

constexpr double kGravity = 9.81;
constexpr std::uint32_t kStopWarmupTicks = 1799;  // about 30 s of driving before peaks are trusted

// Rumble strips and everything off the track shake on their own.
bool smooth_ground(const TelemetrySnapshot& s) noexcept {
  // A missing surface reading counts as smooth, so bumps still fire without it.
  return s.surface.present == 0 || s.surface.value < 11 || s.surface.value > 27;
}

bool bump_stop_hit(BumpState& state, const TelemetrySnapshot& s, bool smooth) noexcept {
  if (s.shock_defl.present == 0) {
    return false;
  }
  const std::array<float, kWheels> deflections{s.shock_defl.lf, s.shock_defl.rf, s.shock_defl.lr,
                                               s.shock_defl.rr};
  bool hit = false;
  for (std::size_t i = 0; i < kWheels; ++i) {
    const double d = deflections[i];
    if (!std::isfinite(d)) {
      continue;
    }
    double& peak = state.stop_peaks[i];
    // The peak is compared before this tick raises it, so a new record also counts; e.g. with a
    // peak of 0.10 a deflection of 0.093 or more hits.
    if (smooth && state.driven_ticks > kStopWarmupTicks && d >= 0.93 * peak && state.rearmed[i]) {
      hit = true;
      state.rearmed[i] = false;
    }
    // Rearming below 80% of the peak, against 93% to hit, means one long compression counts only
    // once.
    if (d < 0.8 * peak) {
      state.rearmed[i] = true;
    }
    // Peaks only grow, and they are learned on rough ground and during warm-up too.
    peak = std::max(peak, d);
  }
  return hit;
}

}  // namespace

std::optional<double> detect_bump(BumpState& state, const TelemetrySnapshot& s, double tick_ms) noexcept {
  const std::optional<double> speed = snap::finite_value_of(s.speed);
  if (!snap::is_true(s.on_track) || !speed || *speed < 15.0) {
    // Disarming every wheel means the first stop hit after a stop or an off needs the deflection
    // to dip below 80% of the peak first; the vertical window is not updated on these ticks.
    state.rearmed.fill(false);
    return std::nullopt;
  }

  // The floor of the last three values, before this tick joins them.
  double base = std::numeric_limits<double>::infinity();
  // With no finite value the base stays infinite, so newest - base is minus infinity and the
  // vertical rule cannot fire.
  for (std::size_t i = 0; i < kVerticalHistory; ++i) {
    if (state.vertical_finite[i]) {
      base = std::min(base, state.vertical_g[i]);
    }
  }
  const std::optional<double> vert = snap::value_of(s.vert_accel);
  // For example, 29.43 m/s² maps to (29.43 - 9.81) / 9.81 = 2.0.
  const double newest = vert ? (*vert - kGravity) / kGravity : std::numeric_limits<double>::quiet_NaN();
  for (std::size_t i = 0; i + 1 < kVerticalHistory; ++i) {
    state.vertical_g[i] = state.vertical_g[i + 1];
    state.vertical_finite[i] = state.vertical_finite[i + 1];
  }
  state.vertical_g.back() = newest;
  state.vertical_finite.back() = std::isfinite(newest);

  const bool smooth = smooth_ground(s);
  saturating_increment(state.driven_ticks);

  std::optional<double> level;
  if (bump_stop_hit(state, s, smooth)) {
    level = 1.0;
  } else if (std::isfinite(newest) && newest - base > 1.0 && newest > 1.0 && smooth) {
    level = 0.5 + 0.5 * clamp(newest - base - 1.0, 0.0, 1.0);
  }
  if (!level) {
    return std::nullopt;
  }
  // The negated test also rejects a NaN tick time. A rejected bump leaves last_bump_ms alone, but
  // a rejected stop hit has still used up its wheel's rearm.
  if (state.last_bump_ms && !(tick_ms - *state.last_bump_ms >= 200.0)) {
    return std::nullopt;
  }
  state.last_bump_ms = tick_ms;
  return level;
}

void reset_bump_motion(BumpState& state) noexcept {
  state.vertical_g.fill(0.0);
  state.vertical_finite.fill(false);
  state.last_bump_ms.reset();
  state.rearmed.fill(false);
}

}  // namespace vxf
