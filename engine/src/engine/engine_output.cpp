/*
 * Turns one input torque into the wheel force for one output substep, where a substep is one sixth
 * of the tick period after the last tick stamped by engine_update. A repeated substep returns the
 * cached output. A new one runs the stages in a fixed order: input smoothing, strength scaling, a
 * split into a slow base and a fast detail part, rough-surface and corner limiting, sign guards,
 * soft knee, power and damping shaping, textures, pulses and car effects, an impact fade-in, and
 * then lap accounting and history. Every stage reads and writes ForceEngine state left by earlier
 * stages and earlier substeps, so moving a stage changes the result.
 */
#include <algorithm>
#include <cmath>

#include "engine/engine.hpp"
#include "feel/soft_knee.hpp"
#include "feel/strength.hpp"
#include "numeric/numeric.hpp"

namespace vxf {
namespace {

// Added before flooring, so an elapsed time that lands on a substep boundary only up to rounding
// still counts as that substep.
constexpr double kSubstepSlack = 0.000001;
// Bounds the substep index before it is converted to an unsigned stamp.
constexpr double kMaxSubstep = 1000000.0;
constexpr double kSmoothTauMs = 17.071867782576483;
constexpr double kSignHoldMs = 20.0;

// Guards every division below: true only for finite values strictly above zero.
bool valid(double value) noexcept { return std::isfinite(value) && value > 0.0; }

// A time step clamped to 0..limit; not-a-number counts as no time.
double span(double dt, double limit) noexcept { return dt > 0.0 ? std::min(dt, limit) : 0.0; }

// Cubic ease with zero slope at both ends: s 0.25 gives 0.15625, s 0.5 gives 0.5, and s of 1 or
// more gives 1.
double smoothstep(double s) noexcept {
  const double c = clamp(s, 0.0, 1.0);
  return c * c * (3.0 - 2.0 * c);
}

double finite_smoothstep(double s) noexcept { return std::isfinite(s) ? smoothstep(s) : 0.0; }

// Steps at most max_step toward target: value 0.2, target 1 and step 0.1 give 0.3.
double move_toward(double value, double target, double max_step) noexcept {
  return value + clamp(target - value, -max_step, max_step);
}

// The fast part and the base of one step as it moves through the stages.
struct Split {
  // Slow part: the smoothed input times the strength multiplier.
  double base;
  // Fast part: the input's residue above the smoothed value, times detail and the multiplier.
  double fast;
};

// Two cascaded one-pole filters whose factor a = 1 - exp(-dt/tau) grows with the step, with dt
// capped at 50 ms; the first call seeds both with x, so the output does not ramp up from zero. A
// NaN dt gives a = 0.
void smooth_input(ForceEngine& e, double x, double dt, double ts) noexcept {
  if (e.smooth_primed) {
    const double a = 1.0 - std::exp(-span(dt, 50.0) / kSmoothTauMs);
    e.smooth1 += a * (x - e.smooth1);
    e.smooth2 += a * (e.smooth1 - e.smooth2);
  } else {
    e.smooth1 = x;
    e.smooth2 = x;
    e.smooth_primed = true;
  }
  // The next call measures its dt from this substep's time.
  e.substep_ms = ts;
}

// Tames the fast part and slows the base on rough surfaces.
void limit_rough(ForceEngine& e, Split& p, double cap, double dt, double ts) noexcept {
  // Outside an impact every rough-surface memory is cleared, so the next impact starts limiting
  // afresh.
  if (!e.impact) {
    e.held_base.reset();
    e.rough_until_ms.reset();
    e.detail_envelope = 0.0;
    e.limiting = false;
    e.textures.limiting = false;
    return;
  }
  // engine_update keeps rough_until_ms 200 ms ahead while the surface is rough.
  const bool hold = e.rough_until_ms && *e.rough_until_ms > ts;
  const double dtc = span(dt, 50.0);
  // Peak hold of |fast| that decays with a 50 ms time constant; a non-finite fast part resets it.
  e.detail_envelope =
      std::isfinite(p.fast) ? std::max(std::abs(p.fast), e.detail_envelope * std::exp(-dtc / 50.0)) : 0.0;
  if (hold) {
    // cap 0.2 gives 0.15; cap 0.5 gives 0.06, which is raised to the 0.1 floor.
    const double limit = std::max(0.03 / cap, 0.1);
    if (e.detail_envelope > limit) {
      p.fast = p.fast * limit / e.detail_envelope;
    }
  }
  // The base may move 0.005 per ms of step: a 10 ms step allows 0.05.
  const double rate = dtc * 0.05 / 10.0;
  const double prev = e.held_base && std::isfinite(*e.held_base) ? *e.held_base : e.last_base;
  // Slewing runs while holding at low lateral, or while an earlier slew is still catching up; once
  // the base comes within one rate of prev, held_base clears and the base passes freely.
  if ((e.low_lateral && hold) || (e.held_base && std::abs(p.base - prev) > rate)) {
    p.base = prev + clamp(p.base - prev, -rate, rate);
    e.held_base = p.base;
  } else {
    e.held_base.reset();
  }
  e.last_base = std::isfinite(p.base) ? p.base : 0.0;
  e.limiting = hold || e.held_base.has_value();
  e.textures.limiting = e.limiting;
}

// Smooths the base and the fast part in long corners.
void smooth_corner(ForceEngine& e, Split& p, double max_force_nm, double cap, double kk, double dt) noexcept {
  const double c = std::isfinite(e.corner_bumps) ? clamp(e.corner_bumps, 0.0, 1.0) : 0.0;
  // span would turn an infinite dt into 50 ms, so infinity is taken here as no time.
  const double dtc = std::isinf(dt) ? 0.0 : span(dt, 50.0);
  e.corner_envelope =
      std::isfinite(p.fast) ? std::max(std::abs(p.fast), e.corner_envelope * std::exp(-dtc / 50.0)) : 0.0;
  // Weight rises from 0 to 1 as lateral_ema goes from 0.6 to 1.0 or angle_ema goes from 0.1 to
  // 0.25; the larger of the two wins.
  const double w =
      std::max(finite_smoothstep((e.lateral_ema - 0.6) / 0.4), finite_smoothstep((e.angle_ema - 0.1) / 0.15));
  if (!std::isfinite(p.base) || c <= 0.0) {
    e.corner_base = std::isfinite(p.base) ? p.base : 0.0;
    e.corner_acting = false;
    return;
  }
  const double peak_share = valid(max_force_nm) ? e.peak_nm * kk / max_force_nm : 1.0;
  // The base may move 4·peak_share/c per second: peak_share 0.5, c 1 and a 10 ms step allow 0.02.
  const double step = valid(peak_share) ? 4.0 * peak_share / c * dtc / 1000.0 : 4.0 / c * dtc / 1000.0;
  bool keep = false;
  if (std::abs(e.angle_rate) > 3.0) {
    // A quick steering input must reach the wheel at once.
    e.steer_hold_ms = 150.0;
    keep = true;
  } else {
    e.steer_hold_ms = std::max(e.steer_hold_ms - dtc, 0.0);
    keep = e.steer_hold_ms > 0.0;
  }
  double base = p.base;
  if (!keep) {
    const double prev = e.corner_base && std::isfinite(*e.corner_base) ? *e.corner_base : p.base;
    // w 0 keeps the raw base and w 1 takes the fully slew-limited one.
    base = p.base + w * (prev + clamp(p.base - prev, -step, step) - p.base);
  }
  e.corner_base = base;
  // cap 0.5 and c 1 give limit 0.05; an envelope of 0.1 at w 1 halves the fast part.
  const double limit = std::max(0.02 / cap, 0.05) / c;
  const double fast =
      limit < e.corner_envelope ? p.fast * (1.0 - w * (1.0 - limit / e.corner_envelope)) : p.fast;
  e.corner_acting = w > 0.0 && std::abs(base - p.base) + std::abs(fast - p.fast) > 0.01;
  p.base = base;
  p.fast = fast;
}

// Keeps the base memories in line with a base the sign guards moved.
void remember_base(ForceEngine& e, double base) noexcept {
  // held_base is only rewritten when it is already set, so a guard never starts a slew.
  if (e.held_base) {
    e.held_base = base;
  }
  e.last_base = base;
  e.corner_base = base;
}

double apply_power(ForceEngine& e, double y) noexcept {
  const double p = std::isfinite(e.power) ? clamp(e.power, 0.0, 1.0) : 0.0;
  if (e.speed && std::isfinite(*e.speed) && p != 0.0) {
    // The cut is 0.5·p below a speed·3.6 of 60 and fades out by 100: with p 1, 36 gives a factor
    // of 0.5 and 80 gives 0.75.
    e.power_factor = 1.0 - 0.5 * p * (1.0 - smoothstep((std::abs(*e.speed) * 3.6 - 60.0) / 40.0));
  } else {
    e.power_factor = 1.0;
  }
  return y * e.power_factor;
}

double apply_damping(ForceEngine& e, double y, double cap, double ts) noexcept {
  // dt is measured between calls to this function and capped at 20 ms; the first call gets 0.
  const double dt = e.damping_ms ? span(ts - *e.damping_ms, 20.0) : 0.0;
  e.damping_ms = ts;
  if (e.settling) {
    e.straight_weight = 0.0;
  } else {
    // The straight weight ramps between 0 and 1 over 150 ms and drops to 0 at once while settling.
    e.straight_weight = move_toward(e.straight_weight, e.straight ? 1.0 : 0.0, dt / 150.0);
  }
  const double d = std::isfinite(e.damping) ? clamp(e.damping, 0.0, 1.0) : 0.0;
  if (d != 0.0 && std::isfinite(e.steer_rate)) {
    // d 1, cap 0.5 and steer_rate 0.5 give a term of -0.015, inside the 0.03 limit, which becomes
    // -0.03 after the division by cap.
    const double limit = std::min(0.03 * d, 0.1 * cap);
    const double term = clamp(-0.03 * d * e.steer_rate, -limit, limit) * e.straight_weight;
    y = y + term / cap;
  }
  return y;
}

void record_history(ForceEngine& e, double y) noexcept {
  // Ring of |y| as float, with NaN stored as 0; history_pos wraps.
  e.history[e.history_pos % kHistoryLength] = std::isfinite(y) ? static_cast<float>(std::abs(y)) : 0.0F;
  e.history_pos = (e.history_pos + 1) % kHistoryLength;
}

}  // namespace

double engine_output(ForceEngine& e, double input, double max_force_nm, double cap, OutputMode mode,
                     double now_ms) noexcept {
  // No force is produced until engine_update has stamped a tick.
  if (!e.update_stamp) {
    return 0.0;
  }
  // A 60 Hz tick gives a 16.67 ms period and 2.78 ms substeps.
  const double p6 = e.tick_period_ms / 6.0;
  const double t0 = e.update_stamp->tick_ms;
  const double elapsed = now_ms - t0 > 0.0 ? now_ms - t0 : 0.0;
  const double substep = std::min(std::floor(elapsed / p6 + kSubstepSlack), kMaxSubstep);
  const OutputStamp stamp{e.update_stamp->tick, saturate_cast<std::uint64_t>(substep)};
  // Repeated calls within one substep must not advance the filters or the pulses again.
  if (e.output_stamp == stamp) {
    return e.output;
  }
  e.output_stamp = stamp;
  // The stamp is kept even for an invalid cap, so that substep stays at 0.
  if (!valid(cap)) {
    e.output = 0.0;
    return 0.0;
  }

  // The nominal substep time, not now_ms, so the filters step on a fixed grid.
  const double ts = t0 + p6 * static_cast<double>(stamp.substep);
  const double x = std::isfinite(input) ? input : 0.0;
  // Read before the smoothing overwrites it: the gain moves by this step.
  const double dt = ts - e.substep_ms;
  smooth_input(e, x, dt, ts);

  const StrengthStep strength = step_strength(e, max_force_nm, cap, ts, dt);
  const double kk = strength.multiplier;

  // Base plus fast equals x·kk when detail is 1.
  Split p{e.smooth2 * kk, (x - e.smooth2) * e.detail * kk};
  limit_rough(e, p, cap, dt, ts);
  smooth_corner(e, p, max_force_nm, cap, kk, dt);

  // The base never pushes against the side the smoothed torque is on.
  const double m_raw = 0.05 / cap;
  const double m = std::isinf(m_raw) ? 0.0 : m_raw;
  const double s = e.smooth2 * kk;
  if (std::isfinite(p.base) && std::isfinite(s)) {
    const double guarded = s > 0.0   ? std::max(p.base, -m)
                           : s < 0.0 ? std::min(p.base, m)
                                     : clamp(p.base, -m, m);
    if (guarded != p.base) {
      p.base = guarded;
      // Later slews and corner smoothing then start from the guarded base.
      remember_base(e, p.base);
    }
  }

  const double road = cap * p.fast;
  // Mean square of the road detail, updated only above speed 15 with a 2000 ms time constant.
  if (e.speed && *e.speed > 15.0 && std::isfinite(road) && std::isfinite(dt) && dt > 0.0) {
    const double a = 1.0 - std::exp(-std::min(20.0, dt) / 2000.0);
    e.road_ms += a * (road * road - e.road_ms);
  }
  // pulse_unit is three times the RMS, kept within 0.04..0.12: an RMS of 0.02 gives 0.06.
  e.pulse_unit = clamp(3.0 * std::sqrt(std::max(e.road_ms, 0.0)), 0.04, 0.12);

  // With the preset off the renderer is not called, so its last report of a
  // slide would never clear: it only counts while textures are rendered.
  const bool rendering = e.texture_settings.preset != FeelPreset::kOff;
  const bool sliding = rendering && (e.textures.acting.rear || e.textures.acting.reserve);
  const bool duck_wanted = any_pulse_busy(e.pulses) || sliding;
  // The detail ducks to half while a pulse plays or the car slides, changing by 0.5 over 30 ms.
  e.duck = move_toward(e.duck, duck_wanted ? 0.5 : 1.0, span(dt, 20.0) * 0.5 / 30.0);
  double y = p.base + p.fast * e.duck;

  // The output follows the raw torque's side once that side has held 20 ms.
  const double r = kk * x;
  if (std::isfinite(r) && std::abs(r) > m) {
    const double sign = r > 0.0 ? 1.0 : -1.0;
    // Each side change restarts the 20 ms hold.
    if (sign != e.raw_sign) {
      e.raw_sign = sign;
      e.raw_sign_ms = ts;
    }
    if (ts - e.raw_sign_ms >= kSignHoldMs) {
      const double guarded = sign > 0.0 ? std::max(y, -m) : std::min(y, m);
      if (guarded != y) {
        y = guarded;
        // The base memories are moved to the base that would give this y.
        remember_base(e, y - p.fast * e.duck);
      }
    }
  }

  const double level = y;
  e.level = level;
  // step_strength reads this on the next substep and raises the gain.
  e.over_limit = std::abs(y) >= strength.threshold && e.driving;

  y = soft_knee(y, strength.zone);
  y = apply_power(e, y);
  y = apply_damping(e, y, cap, ts);
  y = clamp(y, -1.0, 1.0);

  if (e.texture_settings.preset != FeelPreset::kOff) {
    // The texture is squashed by tanh so it never adds more than knee: cap 0.5 gives a knee of
    // 0.38.
    const double knee = std::min(0.19 / cap, 0.4);
    y = y * (1.0 - 0.35 * std::min(e.texture_settings.grip, 1.0) * e.textures.grip_signal);
    const double texture = render_textures(e.textures, ts, e.texture_settings, mode, road, e.pulse_unit);
    y = clamp(y + knee * std::tanh(texture / cap / knee), -1.0, 1.0);
  }

  y = clamp(y + play_pulses(e.pulses, ts) / cap, -1.0, 1.0);
  // Pulses are divided by cap here; the car effects receive cap and scale themselves.
  y = clamp(y + render_car_effects(e.car, ts, e.car_settings, y, e.pulse_unit, cap), -1.0, 1.0);

  if (e.impact && e.last_impact_ms) {
    // Fades in from 0.05 to 1 over 200 ms after an impact: at 100 ms the factor is 0.525.
    y = y * (0.05 + 0.95 * std::min(1.0, std::max(0.0, (ts - *e.last_impact_ms) / 200.0)));
  }

  // engine_update sizes its pulses with this cap.
  e.cap = cap;
  OutputStep step;
  step.y = y;
  step.level = level;
  step.threshold = strength.threshold;
  step.input = x;
  step.max_force_nm = max_force_nm;
  step.cap = cap;
  step.tick_period_ms = e.tick_period_ms;
  step.lap_bin = e.lap_bin;
  const StepTotals totals = account_output_step(e.this_lap, step);
  saturating_increment(e.total_steps);
  if (totals.over) {
    saturating_increment(e.total_over);
  }
  if (totals.unscaled) {
    saturating_increment(e.total_unscaled);
  }

  record_history(e, y);
  // y is in cap units; the caller gets the force back in wheel units.
  e.output = cap * y;
  return e.output;
}

}  // namespace vxf
