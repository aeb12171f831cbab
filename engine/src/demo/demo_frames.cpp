/*
 * Scripts a telemetry frame for each 60 Hz preview frame and feeds it to the engine's own
 * detectors. demo_frame folds the time into the kind's cycle, starts from a base frame of a car
 * rolling straight, and lets one helper per kind overwrite the members that effect needs.
 * synthesize_demo builds that frame and advances the preview's tick and frame counters. It then
 * routes the frame to the texture detector, the car-effect detector or the cue runner, by kind;
 * slip and cue kinds turn detections into queued pulses. Negative times are priming, and most
 * helpers then hold their calm state.
 */
#include <cmath>
#include <numbers>

#include "demo/demo.hpp"
#include "lapstats/lap_stats.hpp"
#include "numeric/numeric.hpp"

namespace vxf {
namespace {

constexpr double kGravity = 9.81;
constexpr double kSlideSpeed = 25.0;
constexpr double kCueLapM = 1000.0;

// Cycle lengths in seconds; each frame helper gets its time within this cycle as k. The return
// after the switch covers values outside the enumerators.
double cycle_s(EffectKind kind) noexcept {
  switch (kind) {
    case EffectKind::kLockup:
    case EffectKind::kAbs:
    case EffectKind::kSpin:
    case EffectKind::kLimiter:
      return 1.5;
    case EffectKind::kShift:
      return 1.6;
    case EffectKind::kReserve:
    case EffectKind::kRear:
      return 2.0;
    case EffectKind::kSlip:
      return 1.2;
    case EffectKind::kKerb:
      return 1.0;
    case EffectKind::kBumps:
      return 0.6;
    case EffectKind::kEngine:
      return 3.0;
    case EffectKind::kCueBrake:
    case EffectKind::kCueGas:
    case EffectKind::kCueReward:
      return 1.25;
  }
  return 1.0;
}

OptionalF32 f32(double value) noexcept { return OptionalF32{1, static_cast<float>(value)}; }
OptionalI32 i32(std::int32_t value) noexcept { return OptionalI32{1, value}; }

// Every member a kind does not set: a car rolling straight on asphalt.
TelemetrySnapshot base_frame(std::uint32_t tick) noexcept {
  TelemetrySnapshot s;
  s.lap = i32(1);
  s.lap_dist_pct = f32(0.5);
  s.surface = i32(1);
  s.brake = f32(0.0);
  s.yaw_rate = f32(0.0);
  s.lat_accel = f32(0.0);
  s.wheel_angle = f32(0.0);
  s.velocity_y = f32(0.0);
  s.long_accel = f32(0.0);
  s.vert_accel = f32(kGravity);
  s.gear = i32(3);
  s.clutch = f32(1.0);
  s.tick_rate = 60.0;
  s.tick_count = tick;
  s.lf_shock_vel_samples.fill(0.0F);
  s.rf_shock_vel_samples.fill(0.0F);
  s.shock_vel_count = 6;
  s.ffb_enabled = kBoolFalse;
  s.on_track = kBoolTrue;
  s.in_garage = kBoolFalse;
  s.replay = kBoolFalse;
  s.abs_active = kBoolFalse;
  return s;
}

// Sets speed and forward velocity to the same value, so set_slide overwrites velocity_x afterwards
// to add a slip angle.
void set_drive(TelemetrySnapshot& s, double speed, double rpm, double throttle) noexcept {
  s.speed = f32(speed);
  s.velocity_x = f32(speed);
  s.rpm = f32(rpm);
  s.throttle = f32(throttle);
}

// A slide at 25 m/s in a steady 1.4 g turn, slip angle in degrees.
void set_slide(TelemetrySnapshot& s, double yaw_rate, double slip_deg) noexcept {
  set_drive(s, kSlideSpeed, 3750.0, 0.6);
  s.lat_accel = f32(13.734);
  s.wheel_angle = f32(0.12);
  s.yaw_rate = f32(yaw_rate);
  // Example: 3 degrees gives velocity_x ≈ 24.97 and velocity_y ≈ -1.31 m/s, and the speed
  // magnitude stays 25.
  const double a = slip_deg * std::numbers::pi / 180.0;
  s.velocity_x = f32(kSlideSpeed * std::cos(a));
  s.velocity_y = f32(-kSlideSpeed * std::sin(a));
}

// While priming and for the first 0.3 s the car cruises at 40 m/s and 6000 rpm on full throttle.
// Then j ramps 0→1 over 1.2 s with the brake at 0.9: speed falls 40→28 m/s and rpm falls from 5040
// to 3150, which is 126 down to 112.5 rpm per m/s.
void lockup_frame(TelemetrySnapshot& s, double t, double k) noexcept {
  if (t < 0.0 || k < 0.3) {
    set_drive(s, 40.0, 6000.0, 1.0);
    return;
  }
  const double j = clamp((k - 0.3) / 1.2, 0.0, 1.0);
  const double speed = 40.0 - 12.0 * j;
  set_drive(s, speed, (0.84 - 0.09 * j) * 150.0 * speed, 0.0);
  s.brake = f32(0.9);
  s.long_accel = f32(-15.0);
}

// Full braking for the whole cycle: speed falls from 40 m/s toward 30 at a steady 150 rpm per m/s,
// and ABS is reported active only for the first 1.2 s of the 1.5 s cycle.
void abs_frame(TelemetrySnapshot& s, double k) noexcept {
  const double speed = 40.0 - 10.0 * clamp(k / 1.5, 0.0, 1.0);
  set_drive(s, speed, 150.0 * speed, 0.0);
  s.brake = f32(1.0);
  s.abs_active = k < 1.2 ? kBoolTrue : kBoolFalse;
  s.long_accel = f32(-18.0);
}

void shift_frame(TelemetrySnapshot& s, double k) noexcept {
  const double m = std::min(std::floor(k / 0.4), 3.0);
  const double r = k - 0.4 * m;
  set_drive(s, 30.0, 7100.0 - 3000.0 * r, 0.0);
  s.brake = f32(0.7);
  s.gear = i32(r > 0.3583333333333334 ? 0 : 5 - saturate_cast<std::int32_t>(m));
}

// n is 0 until 0.6 s, rises to 1 by 1.0 s, holds until 1.6 s and falls back to 0 by 1.9 s. The
// slip angle therefore goes 3° → 6.5° → 3° in each 2 s cycle.
void reserve_frame(TelemetrySnapshot& s, double t, double k) noexcept {
  double n = 0.0;
  if (t < 0.0 || k < 0.6) {
    n = 0.0;
  } else if (k < 1.6) {
    n = clamp((k - 0.6) / 0.4, 0.0, 1.0);
  } else {
    n = 1.0 - clamp((k - 1.6) / 0.3, 0.0, 1.0);
  }
  // The yaw rate stays at the steady turn's value: a yaw excess would read as
  // the rear stepping out, and the rear slide suppresses the reserve texture.
  // The slip angle alone has to carry the measure past the reserve onset.
  set_slide(s, 0.54936, 3.0 + 3.5 * n);
}

// Second gear throughout. The calm state is 5000 rpm at 20 m/s, or 250 rpm per m/s. After 0.3 s
// the throttle goes full and j ramps over 1.2 s: speed rises 20→26 m/s while rpm per m/s climbs
// from 270 to 300, reaching 7800 rpm at the end.
void spin_frame(TelemetrySnapshot& s, double t, double k) noexcept {
  s.gear = i32(2);
  if (t < 0.0 || k < 0.3) {
    set_drive(s, 20.0, 5000.0, 0.6);
    return;
  }
  const double j = clamp((k - 0.3) / 1.2, 0.0, 1.0);
  const double speed = 20.0 + 6.0 * j;
  set_drive(s, speed, (1.08 + 0.12 * j) * 250.0 * speed, 1.0);
}

void slip_frame(TelemetrySnapshot& s, double t, double k) noexcept {
  if (t < 0.0 || k < 0.4) {
    set_slide(s, 0.54936, 3.0);
  } else if (k < 0.75) {
    set_slide(s, 0.69936, 3.0 + 3.0 * clamp((k - 0.4) / 0.35, 0.0, 1.0));
  } else {
    set_slide(s, 0.43436, 6.0 - 3.0 * clamp((k - 0.75) / 0.45, 0.0, 1.0));
  }
}

// Same pattern as slip_frame with a larger swing. From 0.8 s the yaw rate is 0.15 above steady
// while slip grows 3°→9° in 0.7 s, then 0.21 below steady while slip falls back within 0.5 s.
void rear_frame(TelemetrySnapshot& s, double t, double k) noexcept {
  if (t < 0.0 || k < 0.8) {
    set_slide(s, 0.54936, 3.0);
  } else if (k < 1.5) {
    set_slide(s, 0.69936, 3.0 + 6.0 * clamp((k - 0.8) / 0.7, 0.0, 1.0));
  } else {
    set_slide(s, 0.33936, 9.0 - 6.0 * clamp(2.0 * (k - 1.5), 0.0, 1.0));
  }
}

// Only the first 0.6 s of each 1 s cycle is on surface 12. The rest of the cycle keeps the base
// surface with zero shock velocities.
void kerb_frame(TelemetrySnapshot& s, double t, double k) noexcept {
  set_drive(s, 25.0, 3750.0, 0.5);
  if (!(k < 0.6)) {
    return;
  }
  s.surface = i32(12);
  // The shock velocity swings between 0.02 and 0.06. It follows absolute time t rather than k, so
  // the swing does not restart each cycle.
  const double v = 0.04 * (1.0 + 0.5 * std::sin(7.0 * t));
  for (std::size_t i = 0; i < kMaxSubSamples; ++i) {
    // Alternate sub-samples flip sign, and the right front moves opposite to the left front at 0.8
    // of its size.
    const double sign = i % 2 == 0 ? 1.0 : -1.0;
    s.lf_shock_vel_samples[i] = static_cast<float>(sign * v);
    s.rf_shock_vel_samples[i] = static_cast<float>(-0.8 * sign * v);
  }
}

void bumps_frame(TelemetrySnapshot& s, double k) noexcept {
  set_drive(s, 40.0, 6000.0, 0.8);
  // One 60 Hz frame per cycle carries the bump.
  s.vert_accel = f32(k >= 0.3 && k < 0.31666666666666665 ? 29.43 : kGravity);
}

// Over 2.6 s rpm climbs 3500→7200 on full throttle, then drops to 3500 at half throttle for the
// remaining 0.4 s. Speed keeps rising 5 m/s per second through the whole cycle.
void engine_frame(TelemetrySnapshot& s, double k) noexcept {
  if (k < 2.6) {
    set_drive(s, 20.0 + 5.0 * k, 3500.0 + 3700.0 * k / 2.6, 1.0);
  } else {
    set_drive(s, 20.0 + 5.0 * k, 3500.0, 0.5);
  }
}

void limiter_frame(TelemetrySnapshot& s, double t, double k) noexcept {
  // For 1.2 s rpm wobbles between 7250 and 7300, which is the redline demo_car_settings gives the
  // preview. It then sits at 6900 for the rest of the cycle.
  const double rpm = k < 1.2 ? 7300.0 - 50.0 * (0.5 + 0.5 * std::sin(40.0 * t)) : 6900.0;
  set_drive(s, 60.0, rpm, 1.0);
  s.gear = i32(4);
}

void cue_frame(TelemetrySnapshot& s, double k) noexcept {
  // A 1000 m lap driven at 80 m/s.
  set_drive(s, 50.0, 7500.0, 0.0);
  // A 1.25 s cycle covers 0–100 m of the 1000 m lap. It passes the corner's brake_m at 0.25 s,
  // min_m at about 0.44 s and gas_m at about 0.56 s.
  s.lap_dist_pct = f32(80.0 * k / 1000.0);
}

// Time within the effect's cycle, in [0, cycle).
double cycle_time(EffectKind kind, double t) noexcept {
  // Example: t = -0.5 with a 1.5 s cycle gives an fmod of -0.5, which is moved up to 1.0.
  const double cycle = cycle_s(kind);
  double k = std::fmod(t, cycle);
  if (k < 0.0) {
    k += cycle;
  }
  return k;
}

// Pairs a cue kind's bit in the run_cues result with the pulse that cue plays.
struct CueEffect {
  std::uint32_t bit;
  PulseKind pulse;
};

CueEffect cue_effect(EffectKind kind) noexcept {
  switch (kind) {
    case EffectKind::kCueGas:
      return {kGasCueBit, PulseKind::kGas};
    case EffectKind::kCueReward:
      return {kRewardCueBit, PulseKind::kReward};
    // kCueBrake and any other kind fall back to the brake cue.
    default:
      return {kBrakeCueBit, PulseKind::kBrake};
  }
}

// A one-corner track on the 1000 m lap, rebuilt each frame with the previewed cue's bit passed as
// enable_bit. Its brake_m, min_m and gas_m lie at 20, 35 and 45 m.
CueTrack demo_cue_track(std::uint32_t enable_bit) noexcept {
  Corner corner;
  corner.id = 1;
  corner.from_m = 0.0;
  corner.to_m = 80.0;
  corner.brake_m = 20.0;
  corner.gas_m = 45.0;
  corner.min_m = 35.0;
  corner.min_mps = 20.0;
  return load_cues(kCueLapM, 1.0, enable_bit, std::span<const Corner>(&corner, 1));
}

// The amplitude uses demo.cap, which demo_tick sets. Callers only get here with a level above 0,
// so priming at level 0 never queues a pulse.
void queue_demo_pulse(DemoState& demo, PulseKind kind, double start_ms, double level) noexcept {
  queue_pulse(demo.pulses, kind, start_ms, pulse_amplitude(level, demo.unit, demo.cap));
}

}  // namespace

TelemetrySnapshot demo_frame(const DemoState& demo, double t) noexcept {
  const double k = cycle_time(demo.kind, t);
  // Reads the current tick without advancing it, so demo_frame leaves the preview unchanged;
  // synthesize_demo advances the tick.
  TelemetrySnapshot s = base_frame(demo.tick);
  switch (demo.kind) {
    case EffectKind::kLockup:
      lockup_frame(s, t, k);
      break;
    case EffectKind::kAbs:
      abs_frame(s, k);
      break;
    case EffectKind::kShift:
      shift_frame(s, k);
      break;
    case EffectKind::kReserve:
      reserve_frame(s, t, k);
      break;
    case EffectKind::kSpin:
      spin_frame(s, t, k);
      break;
    case EffectKind::kSlip:
      slip_frame(s, t, k);
      break;
    case EffectKind::kRear:
      rear_frame(s, t, k);
      break;
    case EffectKind::kKerb:
      kerb_frame(s, t, k);
      break;
    case EffectKind::kBumps:
      bumps_frame(s, k);
      break;
    case EffectKind::kEngine:
      engine_frame(s, k);
      break;
    case EffectKind::kLimiter:
      limiter_frame(s, t, k);
      break;
    case EffectKind::kCueBrake:
    case EffectKind::kCueGas:
    case EffectKind::kCueReward:
      cue_frame(s, k);
      break;
  }
  return s;
}

void synthesize_demo(DemoState& demo, double t, double level) noexcept {
  const TelemetrySnapshot frame = demo_frame(demo, t);
  demo.tick += 1;  // a tick counter wraps like the simulator's
  // frames stops at its maximum instead of wrapping.
  saturating_increment(demo.frames);
  const double t_ms = t * 1000.0;
  // A throwaway LapStats, so preview detections never reach a real lap record.
  LapStats scratch;

  switch (demo.kind) {
    case EffectKind::kAbs:
    case EffectKind::kReserve:
    case EffectKind::kRear:
    case EffectKind::kKerb:
    case EffectKind::kEngine:
      detect_textures(demo.texture_state, frame, t_ms, scratch);
      break;
    case EffectKind::kSlip:
      detect_textures(demo.texture_state, frame, t_ms, scratch);
      // new_slip is read after detect_textures has updated it for this frame.
      if (level > 0.0 && demo.texture_state.new_slip) {
        queue_demo_pulse(demo, PulseKind::kSlip, t_ms, level);
      }
      break;
    case EffectKind::kLockup:
    case EffectKind::kSpin:
    case EffectKind::kShift:
    case EffectKind::kLimiter:
    case EffectKind::kBumps:
      detect_car_effects(demo.car_state, frame, t_ms, demo_car_settings(demo.kind, level), demo.unit,
                         demo.cap, scratch);
      break;
    case EffectKind::kCueBrake:
    case EffectKind::kCueGas:
    case EffectKind::kCueReward: {
      // Each cycle is a fresh pass through the corner.
      if (cycle_time(demo.kind, t) < 1.0 / 60.0) {
        // Only the first 60 Hz frame of a cycle lands within 1/60 s, so the runner is reset once
        // per cycle.
        demo.cue_runner = CueRunner{};
      }
      const CueEffect cue = cue_effect(demo.kind);
      const CueTrack track = demo_cue_track(cue.bit);
      const std::uint32_t fired = run_cues(demo.cue_runner, track, frame, scratch);
      if (level > 0.0 && (fired & cue.bit) != 0) {
        queue_demo_pulse(demo, cue.pulse, t_ms, level);
      }
      break;
    }
  }
}

}  // namespace vxf
