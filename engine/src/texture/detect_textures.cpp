/*
 * Turns each telemetry tick into texture effect state and lap counters. detect_textures skips a
 * tick it has already seen and sets the missing-channel flags and surface class. It then runs the
 * kerb, grip, rear-and-reserve, ABS and engine steps in that order, adding the tick's seconds to
 * the lap for each active state. Grip, rear and reserve compare live readings with medians of
 * histograms in state.buffers that they learn while driving, so each waits until its histogram
 * holds enough samples.
 */
#include <algorithm>
#include <cmath>
#include <optional>

#include "irsdk/snapshot.hpp"
#include "lapstats/lap_stats.hpp"
#include "numeric/numeric.hpp"
#include "texture/histogram.hpp"
#include "texture/snapshot_values.hpp"
#include "texture/texture.hpp"

namespace vxf {
namespace {

constexpr double kGravity = 9.81;
constexpr double kDegreesPerRadian = 57.29577951308232;

struct TickTimes {
  double t = 0.0;    // ms
  double dt = 0.0;   // ms
  double dts = 0.0;  // s
};

// Residuals of one wheel's six sub-samples against a three-point average.
double largest_residual(const SampleArray& v, std::optional<double> before) noexcept {
  const double v0 = v[0];
  const double v1 = v[1];
  // Without the previous tick's value, the point before the first is extrapolated: 1 then 3 gives
  // −1.
  const double previous = before.value_or(2.0 * v0 - v1);
  const double after = 2.0 * static_cast<double>(v[5]) - static_cast<double>(v[4]);
  double largest = 0.0;
  for (int i = 0; i < 6; ++i) {
    const double left = i == 0 ? previous : static_cast<double>(v[i - 1]);
    const double right = i == 5 ? after : static_cast<double>(v[i + 1]);
    const double mid = v[i];
    // Equals |2·mid − left − right| / 3: neighbours of 0 around a middle of 3 give 2.
    const double residual = std::abs(mid - (left + mid + right) / 3.0);
    if (residual > largest) {  // NaN never wins
      largest = residual;
    }
  }
  return largest;
}

void detect_kerb(TextureState& state, const TelemetrySnapshot& s, const TickTimes& time, bool consecutive,
                 bool on_track, LapStats& lap) noexcept {
  // Reset each tick, so without six shock samples roughness stays 0 and no strike can fire.
  state.roughness = 0.0;
  if (s.shock_vel_count >= 6) {
    std::optional<double> lf_before;
    std::optional<double> rf_before;
    if (state.front && consecutive) {
      lf_before = state.front->lf;
      rf_before = state.front->rf;
    }
    const double lf = largest_residual(s.lf_shock_vel_samples, lf_before);
    const double rf = largest_residual(s.rf_shock_vel_samples, rf_before);
    state.roughness = lf > rf ? lf : rf;
    state.front = FrontSamples{s.tick_count, s.lf_shock_vel_samples[5], s.rf_shock_vel_samples[5]};
  } else {
    state.front.reset();
  }
  // Strikes are at least 100 ms apart: after one at 1000 ms, the next can come at 1100.
  const bool strike_allowed = !state.strike_ms || time.t - *state.strike_ms >= 100.0;
  if (state.roughness > 0.05 && on_track && strike_allowed) {
    state.strike_ms = time.t;
    // Strike frequency follows speed: 24 gives 30 Hz, anything up to 16 gives 20 Hz, and anything
    // from 32 up gives 40 Hz.
    state.strike_hz = clamp(state.speed / 0.8, 20.0, 40.0);
    saturating_increment(lap.strikes);
  }
}

// Grip level from the ratio against its reference; full when unknown.
double grip_level_of(double r) noexcept {
  // Linear from 0 at a ratio of 0.75 to 1 at 0.4, so 0.575 gives 0.5.
  return std::isfinite(r) ? clamp((0.75 - r) / 0.35, 0.0, 1.0) : 1.0;
}

// Lateral g bands 0.4 wide from 1.0 up; below 1.0, or NaN, falls in no band.
int lateral_level(double g) noexcept {
  if (g >= 2.2) return 3;
  if (g >= 1.8) return 2;
  if (g >= 1.4) return 1;
  if (g >= 1.0) return 0;
  return -1;
}

void detect_grip(GripModel& model, double v, double d, double yaw, double g, const TickTimes& time,
                 LapStats& lap) noexcept {
  // Learning the steering response of the car in gentle corners.
  if (std::abs(d) > 0.08 && g < 0.6 && v > 15.0) {
    // Steering response is yaw rate per speed times wheel angle, learned only in gentle, fast,
    // clearly steered cornering. Values in (0, 0.1) are scaled so that 0.1 maps to 400 before
    // binning.
    const double k = yaw / (v * d);
    if (k > 0.0 && k < 0.1) {
      const std::size_t bin = bin_index(k / 0.1 * 400.0, kResponseBins);
      model.response_bins[bin] += 1.0;
      saturating_increment(model.response_count);
    }
  }

  const double speed_angle = v * d;
  if (model.smoothed_speed_angle) {
    *model.smoothed_speed_angle +=
        smoothing_factor(time.dt, 80.0) * (speed_angle - *model.smoothed_speed_angle);
  } else {
    model.smoothed_speed_angle = speed_angle;
  }
  const double smoothed = *model.smoothed_speed_angle;

  double ratio = std::numeric_limits<double>::quiet_NaN();
  bool understeer = false;
  // Only after 600 learned responses: a median bin of 200 gives k_ref = 200.5 × 0.1 / 400 ≈
  // 0.0501.
  if (model.response_count >= 600) {
    const std::size_t median = median_bin(model.response_bins, model.response_count);
    const double k_ref = (static_cast<double>(median) + 0.5) * 0.1 / 400.0;
    if (std::abs(d) > 0.001 && v > 15.0 && std::abs(smoothed) > 0.001) {
      // Understeer is flagged when the wheel angle exceeds, by more than 0.1, the angle the
      // reference response needs for the measured yaw.
      understeer = std::abs(d) - std::abs(yaw / (k_ref * v)) > 0.1;
      ratio = yaw / (k_ref * smoothed);
    }
  }

  double reference = 1.0;
  const int level = lateral_level(g);
  if (level >= 0) {
    const auto index = static_cast<std::size_t>(level);
    auto& bins = model.level_bins[index];
    if (std::abs(d) > 0.08 && ratio > 0.0) {
      bins[bin_index(ratio * 100.0, kGripRatioBins)] += 1.0;
      saturating_increment(model.level_counts[index]);
    }
    if (model.level_counts[index] >= 300) {
      const std::size_t median = median_bin(bins, model.level_counts[index]);
      // The reference is this band's median ratio once the band has 300 samples, floored at 0.3;
      // until then it stays 1.0.
      reference = std::max((static_cast<double>(median) + 0.5) / 100.0, 0.3);
    }
  }

  // A NaN ratio leaves r as NaN, so the onset comparisons fail and the onset count resets.
  const double r = ratio / reference;
  if (!model.grip_active) {
    if (g > 1.2 && understeer && r < 0.75) {
      saturating_increment(model.onset_ticks);
    } else {
      model.onset_ticks = 0;
    }
    // Onset needs three consecutive qualifying ticks. Holding then needs only r below 0.85 and g
    // above 1.0, and release needs six consecutive ticks outside that.
    if (model.onset_ticks > 2) {
      model.grip_active = true;
      model.release_ticks = 0;
      model.grip_level = grip_level_of(r);
      saturating_increment(lap.grip_times);
    }
  } else if (r < 0.85 && g > 1.0) {
    model.release_ticks = 0;
    model.grip_level = grip_level_of(r);
  } else {
    saturating_increment(model.release_ticks);
    if (model.release_ticks >= 6) {
      model.grip_active = false;
      model.onset_ticks = 0;
    }
  }
  if (model.grip_active) {
    lap.grip_s += time.dts;
  }
}

void detect_rear(TextureState& state, TextureBuffers& buffers, double excess) noexcept {
  const double beta = state.beta;
  // Median slip angle in 0.05° bins: a median bin of 40 gives m = 2.025 and a threshold of 4.525.
  const std::size_t median = median_bin(buffers.slip_bins, buffers.slip_count);
  const double m = (static_cast<double>(median) + 0.5) * 0.05;
  const double threshold = m + 2.5;

  state.new_slip = false;
  // A new slip fires once per excursion above m + 1.5 with excess above 0.1. It rearms only after
  // beta drops below m + 0.5.
  if (state.slip_armed && excess > 0.1 && beta > m + 1.5) {
    state.new_slip = true;
    state.slip_armed = false;
  } else if (!state.slip_armed && beta < m + 0.5) {
    state.slip_armed = true;
  }

  const double level = clamp((beta - threshold) * 0.25, 0.0, 1.0);
  if (state.rear_active) {
    // Release needs six consecutive ticks more than a degree below the threshold; each tick back
    // above it restarts the count.
    if (beta < threshold - 1.0) {
      saturating_increment(state.rear_release_ticks);
    } else {
      state.rear_release_ticks = 0;
    }
    if (state.rear_release_ticks > 5) {
      state.rear_active = false;
      state.rear_level = 0.0;
    } else {
      state.rear_level = level;
    }
  } else if (excess > 0.05 && beta > threshold) {
    state.rear_active = true;
    state.rear_release_ticks = 0;
    state.rear_level = level;
  } else {
    state.rear_level = 0.0;
  }
}

// The slip angle against what this car normally shows at this lateral g;
// NaN until a nearby band has enough samples.
double reserve_measure(TextureBuffers& buffers, double beta, double beta_rate, double g) noexcept {
  if (!(g >= 0.8)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  // Bands are 0.2 g wide, starting at 0.8 g. The tick's slip angle is learned into its own band,
  // with negative angles counted as 0.
  const int band = static_cast<int>(bin_index((g - 0.8) / 0.2, kReserveBands));
  auto& bins = buffers.reserve_bins[static_cast<std::size_t>(band)];
  double& count = buffers.reserve_counts[static_cast<std::size_t>(band)];
  bins[bin_index(std::max(beta, 0.0) / 0.1, kReserveBins)] += 1.0;
  count += 1.0;
  if (count > 3600.0) {  // forget slowly so the reference follows the car
    for (double& bin : bins) {
      bin /= 2.0;
    }
    count /= 2.0;
  }
  // Tries the tick's own band first, then neighbours one and two away, lower before higher. The
  // first band with 300 samples supplies the median.
  for (const int offset : {0, -1, 1, -2, 2}) {
    const int candidate = band + offset;
    if (candidate < 0 || candidate >= static_cast<int>(kReserveBands)) {
      continue;
    }
    const auto index = static_cast<std::size_t>(candidate);
    if (buffers.reserve_counts[index] >= 300.0) {
      const std::size_t median = median_bin(buffers.reserve_bins[index], buffers.reserve_counts[index]);
      // Slip angle above the median plus a lead from its rate: beta 5, median bin 29 (2.95) and
      // rate 2 give 2.35.
      return beta - (static_cast<double>(median) + 0.5) * 0.1 + 0.15 * beta_rate;
    }
  }
  return std::numeric_limits<double>::quiet_NaN();
}

void update_reserve_intensity(TextureState& state, const TelemetrySnapshot& s, double g, bool rear_was_active,
                              const TickTimes& time) noexcept {
  const std::optional<double> throttle = snap::value_of(s.throttle);
  const std::optional<double> brake = snap::value_of(s.brake);
  const bool braking = brake && *brake >= 0.05;
  // Judged only under throttle, off the brake, above 0.8 g, and with no rear slide active before
  // this tick.
  const bool evaluated = throttle && *throttle > 0.15 && !braking && g > 0.8 && !rear_was_active;
  if (!evaluated) {
    state.reserve_onset_ticks = 0;
    state.reserve_intensity = 0.0;
    return;
  }
  // 0 at a measure of 3 and 1 at 4.5. A NaN measure passes clamp unchanged and is zeroed here.
  double x = clamp((state.reserve_measure - 3.0) / 1.5, 0.0, 1.0);
  if (!std::isfinite(x)) {
    x = 0.0;
  }
  if (x > 0.0) {
    saturating_increment(state.reserve_onset_ticks);
  } else {
    state.reserve_onset_ticks = 0;
  }
  double& intensity = state.reserve_intensity;
  // A lone tick above zero does not start the effect: while intensity is 0, two consecutive ticks
  // are needed.
  if (state.reserve_onset_ticks <= 1 && intensity == 0.0) {
    return;
  }
  // Rises fast and falls slowly. With a 16.67 ms tick it closes about 43 % of the gap when rising
  // (tau 30) and about 10 % when falling (tau 150).
  const double tau = x > intensity ? 30.0 : 150.0;
  intensity += (x - intensity) * (1.0 - std::exp(-time.dt / tau));
  // Snaps to 0 once the input is gone and intensity is small, so the episode can end.
  if (x == 0.0 && intensity < 0.02) {
    intensity = 0.0;
  }
}

void update_reserve_episode(TextureState& state, const TickTimes& time, LapStats& lap) noexcept {
  if (state.reserve_intensity > 0.0) {
    if (!state.reserve_active) {
      state.reserve_active = true;
      // A short dip belongs to the same episode.
      if (state.reserve_gap_ms >= 300.0) {
        saturating_increment(lap.reserve_times);
      }
    }
    state.reserve_gap_ms = 0.0;
  } else {
    state.reserve_active = false;
    state.reserve_gap_ms += time.dt;
  }
}

void detect_rear_and_reserve(TextureState& state, TextureBuffers& buffers, const TelemetrySnapshot& s,
                             bool on_track, const TickTimes& time, LapStats& lap) noexcept {
  // Taken before detect_rear may change it, so reserve is judged against the rear state the tick
  // started with.
  const bool rear_was_active = state.rear_active;
  const std::optional<double> yaw = snap::finite_value_of(s.yaw_rate);
  const std::optional<double> lateral = snap::finite_value_of(s.lat_accel);
  const std::optional<double> vx = snap::finite_value_of(s.velocity_x);
  const std::optional<double> vy = snap::finite_value_of(s.velocity_y);
  const double v = state.speed;
  // Any missing or non-finite input, or a slow car, resets the rear transient and skips the rear
  // and reserve work for this tick.
  if (!(on_track && yaw && lateral && vx && vy && *vx >= 5.0 && std::isfinite(v) && v >= 15.0)) {
    reset_rear_transient(state);
    return;
  }

  // The yaw rate beyond lateral acceleration divided by speed.
  const double fast_target = *yaw - *lateral / v;
  if (state.rear_primed) {
    state.slow_yaw += smoothing_factor(time.dt, 500.0) * (*yaw - state.slow_yaw);
    state.fast_excess += smoothing_factor(time.dt, 50.0) * (fast_target - state.fast_excess);
  } else {
    state.slow_yaw = *yaw;
    state.fast_excess = fast_target;
    state.rear_primed = true;
  }
  // Positive beta slides toward the outside of the turn.
  const double turn_sign = state.slow_yaw < 0.0 ? -1.0 : 1.0;
  state.beta = -std::atan(*vy / *vx) * kDegreesPerRadian * turn_sign;
  const double excess = state.fast_excess * turn_sign;

  // 11.772 is 1.2 × 9.81, so slip angles are learned only above 1.2 g and only when positive.
  if (std::abs(*lateral) > 11.772 && state.beta > 0.0) {
    buffers.slip_bins[bin_index(state.beta / 0.05, kSlipBins)] += 1.0;
    saturating_increment(buffers.slip_count);
  }
  if (buffers.slip_count >= 600) {
    const bool was_active = state.rear_active;
    detect_rear(state, buffers, excess);
    if (state.rear_active && !was_active) {
      saturating_increment(lap.rear_times);
    }
  }

  // Followed on every usable tick, so it is settled when a band first qualifies.
  if (state.previous_beta) {
    // dt is converted to seconds, so the rate is in degrees per second.
    const double target = (state.beta - *state.previous_beta) / (time.dt / 1000.0);
    state.beta_rate += smoothing_factor(time.dt, 50.0) * (target - state.beta_rate);
  }
  state.previous_beta = state.beta;

  const double g = std::abs(*lateral) / kGravity;
  state.reserve_measure = reserve_measure(buffers, state.beta, state.beta_rate, g);
  update_reserve_intensity(state, s, g, rear_was_active, time);
  update_reserve_episode(state, time, lap);
}

void detect_engine(TextureState& state, const TelemetrySnapshot& s) noexcept {
  // A reading that is not finite counts as missing.
  const std::optional<double> rpm = snap::finite_value_of(s.rpm);
  if (!rpm) {
    state.rpm = 0.0;
    return;
  }
  state.rpm = *rpm;
  const std::optional<double> throttle = snap::value_of(s.throttle);
  state.throttle = throttle && std::isfinite(*throttle) ? clamp(*throttle, 0.0, 1.0) : 0.0;
  if (*rpm > 300.0) {
    // The range only tracks readings above 300, and a low of 0 means none has been seen yet.
    state.rpm_low = state.rpm_low == 0.0 ? *rpm : std::min(state.rpm_low, *rpm);
    state.rpm_high = std::max(state.rpm_high, *rpm);
  }
}

}  // namespace

void detect_textures(TextureState& state, const TelemetrySnapshot& s, double tick_ms,
                     LapStats& lap) noexcept {
  if (state.buffers == nullptr) {
    return;
  }
  TextureBuffers& buffers = *state.buffers;
  TickTimes time;
  time.t = tick_ms;
  time.dt = snap::tick_ms(s.tick_rate);
  time.dts = time.dt / 1000.0;

  if (state.stamp && state.stamp->tick == s.tick_count && state.stamp->tick_ms == tick_ms) {
    return;
  }
  const bool consecutive = state.stamp && state.stamp->tick + 1U == s.tick_count;
  state.stamp = TextureTickStamp{s.tick_count, tick_ms};

  const std::optional<double> speed = snap::value_of(s.speed);
  state.speed = speed && !std::isnan(*speed) ? std::max(*speed, 0.0) : 0.0;

  const bool on_track = snap::is_true(s.on_track);
  const bool no_yaw = s.yaw_rate.present == 0;
  const bool no_speed = s.speed.present == 0;
  const bool no_lateral = s.lat_accel.present == 0;
  state.missing.kerb = s.surface.present == 0 && s.shock_vel_count < 6;
  state.missing.grip = no_yaw || no_speed || s.wheel_angle.present == 0 || no_lateral;
  state.missing.rear =
      no_yaw || no_speed || s.velocity_x.present == 0 || no_lateral || s.velocity_y.present == 0;
  state.missing.reserve = state.missing.rear || s.throttle.present == 0;
  state.missing.abs = snap::is_missing(s.abs_active);
  state.missing.engine = s.rpm.present == 0;

  state.on_kerb = false;
  state.on_paint = false;
  state.off_surface = false;
  // Surface classes are cleared each tick and set only on track with a surface reading; paint is a
  // subset of kerb.
  if (on_track && s.surface.present != 0) {
    const std::int32_t surface = s.surface.value;
    state.on_kerb = surface >= 9 && surface <= 14;
    state.on_paint = surface >= 9 && surface <= 10;
    state.off_surface = surface >= 15 && surface <= 27;
  }

  detect_kerb(state, s, time, consecutive, on_track, lap);
  if (state.on_kerb) {
    lap.kerb_s += time.dts;
  }
  if (state.off_surface) {
    lap.off_s += time.dts;
  }

  // Grip runs only with yaw, lateral acceleration and wheel angle present. Off track it resets its
  // transient state and learns nothing.
  if (s.yaw_rate.present != 0 && s.lat_accel.present != 0 && s.wheel_angle.present != 0) {
    GripModel& grip = buffers.grip;
    if (!on_track) {
      reset_grip_transient(grip);
    } else {
      const double v = state.speed;
      const double d = s.wheel_angle.value;
      const double g = std::abs(static_cast<double>(s.lat_accel.value)) / kGravity;
      if (std::isfinite(v) && std::isfinite(d) && std::isfinite(g)) {
        detect_grip(grip, v, d, s.yaw_rate.value, g, time, lap);
      }
    }
  }

  detect_rear_and_reserve(state, buffers, s, on_track, time, lap);
  if (state.rear_active) {
    lap.rear_s += time.dts;
  }
  if (state.reserve_active) {
    lap.reserve_s += time.dts;
  }

  if (snap::is_true(s.abs_active) && on_track) {
    // Keeps ABS marked for 85 ms past the tick that reported it.
    state.abs_until_ms = tick_ms + 85.0;
    state.abs_seen = true;
    lap.abs_s += time.dts;
  }

  detect_engine(state, s);
}

}  // namespace vxf
