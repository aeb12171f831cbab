/*
 * Digests one telemetry snapshot into the engine state that engine_output reads. A repeat of the
 * same tick and time is skipped. Otherwise the tick period is recorded, then laps are tracked,
 * textures detected and their onsets counted, and settle and rough-surface windows extended from
 * surface codes, kerb strikes and impacts. After that the motion averages and steering rates are
 * updated, straight running is classified, slip and cue pulses are queued and car effects
 * detected. Last, the tick is fed to the strength learner. Later steps read flags set by earlier
 * ones in the same call, such as speed and settling, so the order matters.
 */
#include <algorithm>
#include <cmath>

#include "car_effects/car_effects.hpp"
#include "cues/cues.hpp"
#include "engine/engine.hpp"
#include "feel/strength.hpp"
#include "numeric/numeric.hpp"
#include "texture/texture.hpp"

namespace vxf {
namespace {

constexpr double kGravity = 9.81;
constexpr double kImpactG = 8.0;
constexpr double kImpactRepeatMs = 1000.0;
constexpr double kSurfaceSettleMs = 300.0;
constexpr double kImpactSettleMs = 1000.0;
constexpr double kRoughHoldMs = 200.0;
constexpr double kRateWindowMs = 50.0;
constexpr double kEmaTauMs = 150.0;
constexpr double kStraightSpeed = 22.0;
constexpr double kDrivingSpeed = 15.0;

// Only the exact true value counts; an absent or any other value is false.
bool is_true(OptionalBool flag) noexcept { return flag == kBoolTrue; }

std::optional<double> finite_value(const OptionalF32& value) noexcept {
  if (value.present == 0 || !std::isfinite(value.value)) {
    return std::nullopt;
  }
  return static_cast<double>(value.value);
}

// A present NaN passes through; impact_g drops a non-finite result.
double value_or_zero(const OptionalF32& value) noexcept {
  return value.present != 0 ? static_cast<double>(value.value) : 0.0;
}

// Largest horizontal acceleration of the tick, m/s².
double horizontal_accel(const TelemetrySnapshot& s) noexcept {
  // The sample count is cut to the array size.
  const std::uint64_t count = std::min<std::uint64_t>(s.accel_count, kMaxSubSamples);
  if (count > 0) {
    double largest = 0.0;
    for (std::uint64_t i = 0; i < count; ++i) {
      const double h = std::hypot(static_cast<double>(s.lat_accel_samples[i]),
                                  static_cast<double>(s.long_accel_samples[i]));
      if (h > largest) {  // NaN never wins
        largest = h;
      }
    }
    return largest;
  }
  return std::hypot(value_or_zero(s.lat_accel), value_or_zero(s.long_accel));
}

double impact_g(const TelemetrySnapshot& s) noexcept {
  const double h = horizontal_accel(s);
  // Gravity is subtracted so a car at rest reads 0 vertically.
  const double v = s.vert_accel.present != 0 ? static_cast<double>(s.vert_accel.value) - kGravity : 0.0;
  const double g = std::hypot(h, v) / kGravity;
  return std::isfinite(g) ? g : 0.0;
}

// Rate of the steering angle between ticks at most 50 ms apart, rad/s.
double track_angle_rate(std::optional<AngleTracker>& tracker, const OptionalF32& wheel_angle,
                        double t) noexcept {
  const std::optional<double> angle = finite_value(wheel_angle);
  double rate = 0.0;
  // A rate is given only when the previous reading had an angle and lies within (0, 50] ms;
  // otherwise 0.
  if (angle && tracker && tracker->angle) {
    const double since = t - tracker->time_ms;
    if (since > 0.0 && since <= kRateWindowMs) {
      rate = (*angle - *tracker->angle) / (since / 1000.0);
    }
  }
  // The tracker is rewritten on every call, so each tracker must be advanced once per tick.
  tracker = AngleTracker{angle, t};
  return rate;
}

bool kerb_strike_at(const TextureState& textures, double t) noexcept {
  // Exact equality: a strike only counts in the update that recorded it at time t.
  return textures.strike_ms.has_value() && *textures.strike_ms == t;
}

void count_impacts(ForceEngine& e, const TelemetrySnapshot& s, double t) noexcept {
  if (!(impact_g(s) > kImpactG)) {
    return;
  }
  // A hit counts only after more than 1 s without any hit.
  if (!e.last_impact_ms || t - *e.last_impact_ms > kImpactRepeatMs) {
    count_impact(e.this_lap, e.lap_bin);
  }
  // A run of hits close together counts once: every hit moves the reference.
  e.last_impact_ms = t;
  e.settle_until_ms = std::max(e.settle_until_ms, t + kImpactSettleMs);
}

void smooth_motion(ForceEngine& e, const TelemetrySnapshot& s, double t) noexcept {
  // The first call uses dt = tau, so a = 1 - 1/e and the averages jump most of the way to the
  // first reading.
  const double dt = e.ema_ms ? clamp(t - *e.ema_ms, 0.0, 1000.0) : kEmaTauMs;
  const double a = 1.0 - std::exp(-dt / kEmaTauMs);
  e.ema_ms = t;
  const std::optional<double> lat = finite_value(s.lat_accel);
  e.lateral_ema += a * ((lat ? std::abs(*lat) / kGravity : 0.0) - e.lateral_ema);
  const std::optional<double> angle = finite_value(s.wheel_angle);
  e.angle_ema += a * ((angle ? std::abs(*angle) : 0.0) - e.angle_ema);
}

bool runs_straight(const ForceEngine& e, const TelemetrySnapshot& s) noexcept {
  if (!is_true(s.on_track) || e.settling || !e.speed || !(*e.speed >= kStraightSpeed)) {
    return false;
  }
  // A missing lateral reading never counts as straight.
  if (s.lat_accel.present == 0 || !(std::abs(static_cast<double>(s.lat_accel.value)) / kGravity < 0.3)) {
    return false;
  }
  const std::optional<double> angle = finite_value(s.wheel_angle);
  return angle && std::abs(*angle) < 0.1;
}

// Pulse size from a level, bounded by the pulse unit and the cap.
double engine_pulse_size(const ForceEngine& e, double level) noexcept {
  if (!std::isfinite(level)) {
    return 0.0;
  }
  return pulse_amplitude(level, e.pulse_unit, e.cap);
}

void queue_slip_pulse(ForceEngine& e, const TelemetrySnapshot& s, double t) noexcept {
  if (!(e.slip > 0.0) || !e.textures.new_slip || !is_true(s.on_track)) {
    return;
  }
  queue_pulse(e.pulses, PulseKind::kSlip, t, engine_pulse_size(e, e.slip));
  saturating_increment(e.this_lap.slips);
}

void queue_cue_pulses(ForceEngine& e, std::uint32_t bits, double t) noexcept {
  const double strength = e.cues.strength;
  // A negative strength is taken as 0, which gives no amplitude, so nothing is queued.
  const double amplitude = std::isfinite(strength) ? engine_pulse_size(e, std::max(strength, 0.0)) : 0.0;
  if (!std::isfinite(amplitude) || !(amplitude > 0.0)) {
    return;
  }
  // The fixed order lets a brake cue take a free slot before gas and reward.
  const struct {
    std::uint32_t bit;
    PulseKind kind;
  } order[] = {
      {kBrakeCueBit, PulseKind::kBrake}, {kGasCueBit, PulseKind::kGas}, {kRewardCueBit, PulseKind::kReward}};
  for (const auto& cue : order) {
    if ((bits & cue.bit) != 0) {
      queue_pulse(e.pulses, cue.kind, t, amplitude);
    }
  }
}

}  // namespace

void engine_update(ForceEngine& e, const TelemetrySnapshot& s, double t) noexcept {
  if (e.update_stamp && e.update_stamp->tick == s.tick_count && e.update_stamp->tick_ms == t) {
    return;
  }
  e.update_stamp = UpdateStamp{s.tick_count, t};
  // A rate that is missing or not positive falls back to kFallbackTickPeriodMs.
  e.tick_period_ms =
      std::isfinite(s.tick_rate) && s.tick_rate > 0.0 ? 1000.0 / s.tick_rate : kFallbackTickPeriodMs;

  track_lap_change(e.this_lap, e.last_lap, e.lap_candidate,
                   s.lap.present != 0 ? std::optional<std::int32_t>(s.lap.value) : std::nullopt);
  e.lap_bin = s.lap_dist_pct.present != 0 ? lap_position_bin(s.lap_dist_pct.value) : std::nullopt;

  // Onsets are found by comparing the lap counters before and after detection.
  const std::uint32_t grip_before = e.this_lap.grip_times;
  const std::uint32_t rear_before = e.this_lap.rear_times;
  detect_textures(e.textures, s, t, e.this_lap);
  if (e.this_lap.grip_times != grip_before) {
    count_grip_onset(e.this_lap, e.lap_bin);
  }
  if (e.this_lap.rear_times != rear_before) {
    count_rear_onset(e.this_lap, e.lap_bin);
  }

  const bool strike = kerb_strike_at(e.textures, t);
  // Surface codes outside 1..8 and kerb strikes hold the settle window 300 ms ahead.
  const bool loose_surface = s.surface.present != 0 && (s.surface.value < 1 || s.surface.value > 8);
  if (loose_surface || strike) {
    e.settle_until_ms = std::max(e.settle_until_ms, t + kSurfaceSettleMs);
  }

  count_impacts(e, s, t);

  const bool rough_surface = s.surface.present != 0 && s.surface.value >= 9 && s.surface.value <= 27;
  if (is_true(s.on_track) && (rough_surface || strike || e.textures.roughness > 0.015)) {
    e.rough_until_ms = t + kRoughHoldMs;
  }
  const std::optional<double> lat = finite_value(s.lat_accel);
  // limit_rough reads this; a missing reading counts as low.
  e.low_lateral = !lat || std::abs(*lat) / kGravity < 1.0;

  smooth_motion(e, s, t);
  e.angle_rate = track_angle_rate(e.corner_angle, s.wheel_angle, t);
  e.speed = finite_value(s.speed);
  e.steer_rate = track_angle_rate(e.damping_angle, s.wheel_angle, t);

  // Computed after count_impacts, so an impact on this tick already counts.
  e.settling = e.settle_until_ms > t;
  e.straight = runs_straight(e, s);

  queue_slip_pulse(e, s, t);
  queue_cue_pulses(e, run_cues(e.cue_runner, e.cues, s, e.this_lap), t);
  // pulse_unit and cap come from the last output step.
  detect_car_effects(e.car, s, t, e.car_settings, e.pulse_unit, e.cap, e.this_lap);

  // Driving also needs the settle window to have passed.
  const bool driving = is_true(s.on_track) && e.speed && *e.speed >= kDrivingSpeed && t >= e.settle_until_ms;
  e.driving = driving;
  learn_strength(e, s, driving);
}

}  // namespace vxf
