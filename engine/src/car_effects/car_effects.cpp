/*
 * Detects the car effects once per telemetry tick and leaves state for render_car_effects to play.
 * detect_car_effects first records which inputs are missing and clears last tick's slip and shift
 * event. track_drivetrain then feeds the gear tracker and learns rpm-per-speed ratios, which give
 * slip. detect_lockup and detect_spin read that slip, so they must run after it, and turn it into
 * timed active states with levels. Shifts and bumps queue cosine pulses into free slots, and the
 * rev limiter extends an 80 ms window. Counts and seconds go into the lap stats along the way.
 */
#include "car_effects/car_effects.hpp"

#include <algorithm>
#include <cmath>

#include "irsdk/snapshot.hpp"
#include "lapstats/lap_stats.hpp"
#include "numeric/numeric.hpp"
#include "texture/snapshot_values.hpp"

namespace vxf {
namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;

// A negative unit still passes; the amplitudes clamp it to zero.
bool usable_scale(double unit, double cap) noexcept {
  return std::isfinite(cap) && cap > 0.0 && std::isfinite(unit);
}

void queue_car_pulse(CarEffectState& state, std::uint64_t length, double amplitude) noexcept {
  // Zero, negative and NaN amplitudes are never queued.
  if (!(std::isfinite(amplitude) && amplitude > 0.0)) {
    return;
  }
  // When all slots are busy the new pulse is dropped.
  for (CarPulse& pulse : state.pulses) {
    if (!pulse.busy) {
      pulse = CarPulse{true, length, amplitude, 0};
      return;
    }
  }
}

// Ratio learning and the wheel slip of a tick in a forward gear.
void learn_and_slip(CarEffectState& state, const TelemetrySnapshot& s, std::int32_t gear, double rpm,
                    double v) noexcept {
  const std::optional<double> clutch = snap::value_of(s.clutch);
  // A missing clutch reading counts as engaged; a value under 0.9 stops both learning and slip.
  if (clutch && *clutch < 0.9) {
    return;
  }
  // Requiring v ≥ 8 also keeps the rpm / v division below away from zero.
  if (!(v >= 8.0 && rpm > 0.0 && state.gear.stable_ticks >= 6)) {
    return;
  }
  const std::optional<double> vx = snap::value_of(s.velocity_x);
  const std::optional<double> vy = snap::value_of(s.velocity_y);
  // Skips the tick when the car moves 15° or more off straight ahead; e.g. vx 10 and vy 3 give
  // about 16.7°. max(vx, 1) stops a near-zero or backward vx from inflating the angle.
  if (vx && vy && !(std::atan2(std::abs(*vy), std::max(*vx, 1.0)) * kDegreesPerRadian < 15.0)) {
    return;
  }
  const double sample = rpm / v;
  GearRatio& entry = state.ratios[static_cast<std::size_t>(gear - kLowestGear)];
  const std::optional<double> brake = snap::value_of(s.brake);
  const std::optional<double> throttle = snap::value_of(s.throttle);
  // Only driving on the throttle with the brake off trains the ratio, so lock-ups and wheelspin do
  // not pull it; a missing brake reading counts as off.
  if ((!brake || *brake < 0.05) && throttle && *throttle >= 0.2) {
    learn_ratio(entry, sample);
  }
  if (entry.samples >= kRatioKnownSamples) {
    // For example, a ratio of 100 and a sample of 112 give slip 0.12 (wheelspin), and a sample of
    // 80 gives -0.20 (lock-up).
    state.slip = sample / entry.ratio - 1.0;
  }
}

void track_drivetrain(CarEffectState& state, const TelemetrySnapshot& s) noexcept {
  const std::optional<double> rpm = snap::finite_value_of(s.rpm);
  if (!rpm || s.gear.present == 0 || !snap::is_true(s.on_track)) {
    forget_gear(state.gear);
    return;
  }
  const std::int32_t gear = s.gear.value;
  // Runs for every gear, so shift_event can come from reverse or neutral too; only forward gears
  // go on to learn.
  state.shift_event = track_gear(state.gear, state.ratios, gear, *rpm);
  if (!is_forward_gear(gear)) {
    return;
  }
  double v = 0.0;
  if (const auto vx = snap::value_of(s.velocity_x)) {
    // NaN counts as 0 and backward motion is clamped to 0, so learn_and_slip then skips the tick
    // for v < 8.
    v = std::isnan(*vx) ? 0.0 : std::max(*vx, 0.0);
  } else if (const auto speed = snap::value_of(s.speed)) {
    v = std::isnan(*speed) ? 0.0 : std::max(*speed, 0.0);
  }
  learn_and_slip(state, s, gear, *rpm, v);
}

bool braking(const TelemetrySnapshot& s) noexcept {
  if (const auto brake = snap::value_of(s.brake)) {
    return *brake >= 0.1;
  }
  // Without a brake reading, a deceleration of 5 m/s² or more counts as braking.
  const auto long_accel = snap::value_of(s.long_accel);
  return long_accel && *long_accel <= -5.0;
}

// The level is 0 at slip -0.14 and grows as the slip falls; e.g. slip -0.20 gives about 0.55.
double lock_level_of(double slip) noexcept { return clamp((-0.14 - slip) / 0.10999999999999999, 0.0, 1.0); }
// The level runs from 0 at slip 0.06 to 1 at slip 0.20; e.g. 0.13 gives 0.5.
double spin_level_of(double slip) noexcept { return clamp((slip - 0.06) / 0.14, 0.0, 1.0); }

void detect_lockup(CarEffectState& state, const TelemetrySnapshot& s, double t, LapStats& lap) noexcept {
  // slip is cleared at the start of each tick, so a tick that did not compute it counts as having
  // no input.
  const bool inputs = state.slip && braking(s) && std::isfinite(*state.slip);
  if (inputs) {
    const double slip = *state.slip;
    if (state.lock_active) {
      // Once active, a lock-up lasts at least 60 ms and until the slip rises above -0.11; the gap
      // to -0.14 keeps it from flickering.
      if (slip > -0.11 && t >= state.lock_until_ms) {
        state.lock_active = false;
        state.lock_level = 0.0;
      } else {
        state.lock_level = lock_level_of(slip);
      }
    } else if (slip <= -0.14) {
      saturating_increment(state.lock_ticks);
      // Two unbroken ticks at or below -0.14 start a lock-up, and the lap counts it once per
      // episode.
      if (state.lock_ticks >= 2) {
        state.lock_active = true;
        state.lock_ticks = 0;
        state.lock_until_ms = t + 60.0;
        state.lock_level = lock_level_of(slip);
        saturating_increment(lap.lockups);
      }
    } else {
      state.lock_ticks = 0;
      state.lock_level = 0.0;
    }
  } else {
    // The run of locked ticks must be unbroken.
    state.lock_ticks = 0;
    // Without input an active lock-up keeps its last level until its minimum time runs out.
    if (state.lock_active && t >= state.lock_until_ms) {
      state.lock_active = false;
      state.lock_level = 0.0;
    }
  }
}

void detect_spin(CarEffectState& state, const TelemetrySnapshot& s, double t, LapStats& lap) noexcept {
  const std::optional<double> throttle = snap::value_of(s.throttle);
  const bool on_power = throttle && clamp(*throttle, 0.0, 1.0) >= 0.2;
  const bool inputs = state.slip && on_power && std::isfinite(*state.slip);
  if (inputs) {
    const double slip = *state.slip;
    if (state.spin_active) {
      // Mirrors the lock-up: at least 80 ms, and ending only once the slip drops below 0.04.
      if (slip < 0.04 && t >= state.spin_until_ms) {
        state.spin_active = false;
        state.spin_level = 0.0;
      } else {
        state.spin_level = spin_level_of(slip);
      }
    } else if (slip >= 0.06) {
      saturating_increment(state.spin_ticks);
      // Wheelspin needs three unbroken ticks at or above 0.06.
      if (state.spin_ticks >= 3) {
        state.spin_active = true;
        state.spin_ticks = 0;
        state.spin_until_ms = t + 80.0;
        // Starts at the level the slip already shows, as a lock-up does.
        state.spin_level = spin_level_of(slip);
        saturating_increment(lap.spins);
      }
    } else {
      state.spin_ticks = 0;
      state.spin_level = 0.0;
    }
  } else {
    state.spin_ticks = 0;
    if (state.spin_active && t >= state.spin_until_ms) {
      state.spin_active = false;
      state.spin_level = 0.0;
    }
  }
}

void kick_for_shift(CarEffectState& state, const CarEffectSettings& settings, double unit, double cap,
                    LapStats& lap) noexcept {
  if (!state.shift_event) {
    return;
  }
  // Shifts are counted even when the shift effect is off or the scale is unusable.
  saturating_increment(lap.shifts);
  if (!(settings.shift > 0.0 && usable_scale(unit, cap))) {
    return;
  }
  const ShiftEvent& shift = *state.shift_event;
  // A downshift that lands high in the revs kicks harder.
  double factor = 0.5;
  // Upshifts and unknown redlines keep 0.5. For example, redline 8000 and 7600 rpm after a
  // downshift give (0.95 - 0.85) / 0.11 ≈ 0.91, so the factor is about 0.95.
  if (shift.gear_to < shift.gear_from && settings.redline_rpm) {
    factor =
        0.5 + 0.5 * clamp((shift.rpm_after / *settings.redline_rpm - 0.85) / 0.10999999999999999, 0.0, 1.0);
  }
  // Capped at 0.12 and at 0.3 × cap; e.g. shift 1 and unit 0.1 give 0.08.
  const double amplitude =
      std::min({std::min(settings.shift, 2.0) * 0.8 * std::max(unit, 0.0), 0.12, 0.3 * cap});
  queue_car_pulse(state, kShiftPulseLength, amplitude * factor);
}

void detect_limiter(CarEffectState& state, const TelemetrySnapshot& s, double t,
                    const CarEffectSettings& settings, double dts, LapStats& lap) noexcept {
  const std::optional<double> rpm = snap::value_of(s.rpm);
  // rpm at 99% of the redline or more; e.g. 7920 for an 8000 redline.
  if (rpm && settings.redline_rpm && snap::is_true(s.on_track) && *rpm >= 0.99 * *settings.redline_rpm) {
    const bool running = state.limiter_until_ms && *state.limiter_until_ms > t;
    // The start time is kept while the window is still open, so the renderer's swell carries on
    // without restarting.
    if (!running) {
      state.limiter_start_ms = t;
    }
    state.limiter_until_ms = t + 80.0;
  }
  if (state.limiter_until_ms && *state.limiter_until_ms > t) {
    // Limiter time also accrues for up to 80 ms after the last tick at the limiter.
    lap.limiter_s += dts;
  }
}

}  // namespace

void detect_car_effects(CarEffectState& state, const TelemetrySnapshot& s, double tick_ms,
                        const CarEffectSettings& settings, double unit, double cap, LapStats& lap) noexcept {
  // Falls back to 1/60 s when the tick rate is missing or not positive.
  const double dts =
      std::isfinite(s.tick_rate) && s.tick_rate > 0.0 ? 1.0 / s.tick_rate : 0.016666666666666666;
  const bool no_gear = s.gear.present == 0;
  const bool no_rpm = s.rpm.present == 0;
  state.missing.lockup = no_gear || no_rpm;
  state.missing.spin = no_gear || no_rpm;
  state.missing.shift = no_gear;
  state.missing.limiter = no_rpm || !settings.redline_rpm;
  // Bumps count as missing only when both the vertical acceleration and the shock deflection are
  // absent.
  state.missing.bumps = s.vert_accel.present == 0 && s.shock_defl.present == 0;
  // Clearing these each tick keeps a stale slip or shift from reaching the detectors below.
  state.slip.reset();
  state.shift_event.reset();

  track_drivetrain(state, s);

  detect_lockup(state, s, tick_ms, lap);
  if (state.lock_active) {
    lap.lock_s += dts;
  }
  detect_spin(state, s, tick_ms, lap);
  if (state.spin_active) {
    lap.spin_s += dts;
  }
  kick_for_shift(state, settings, unit, cap, lap);
  detect_limiter(state, s, tick_ms, settings, dts, lap);

  // Bumps are counted in the lap even when the bump effect is off.
  if (const std::optional<double> level = detect_bump(state.bumps, s, tick_ms)) {
    saturating_increment(lap.bumps);
    if (settings.bumps > 0.0 && usable_scale(unit, cap)) {
      const double amplitude =
          std::min({std::min(settings.bumps, 2.0) * std::max(unit, 0.0), 0.13, 0.3 * cap});
      queue_car_pulse(state, kBumpPulseLength, amplitude * *level);
    }
  }
}

KnownRatio gear_ratio_known(const CarEffectState& state, std::int32_t gear) noexcept {
  return known_ratio(state.ratios, gear);
}

// last_render_ms, acting and missing are kept as well, so the next render still measures its step
// from the previous render.
void reset_car_effect_motion(CarEffectState& state) noexcept {
  state.slip.reset();
  state.shift_event.reset();
  forget_gear(state.gear);
  state.lock_until_ms = 0.0;
  state.lock_level = 0.0;
  state.lock_ticks = 0;
  state.lock_active = false;
  state.spin_until_ms = 0.0;
  state.spin_level = 0.0;
  state.spin_ticks = 0;
  state.spin_active = false;
  state.limiter_until_ms.reset();
  state.limiter_start_ms = 0.0;
  reset_bump_motion(state.bumps);
  state.pulses = {};
  state.lock_phase = 0.0;
  state.spin_phase = 0.0;
  state.limiter_phase = 0.0;
}

}  // namespace vxf
