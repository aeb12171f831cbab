// Snapshots and driving scenarios for the detector tests: a car on track at
// 60 Hz, and the long learning preludes the detectors need before they act.
#pragma once

#include <cmath>
#include <cstdint>

#include "car_effects/car_effects.hpp"
#include "cues/cues.hpp"
#include "irsdk/snapshot.hpp"
#include "lapstats/lap_stats.hpp"
#include "support/engine/snapshot_values.hpp"
#include "texture/texture.hpp"

namespace vxtest {

inline constexpr double kGravity = 9.81;

// On track, on asphalt, rolling straight at `speed` m/s.
inline vxf::TelemetrySnapshot on_track(double speed = 30.0) {
  vxf::TelemetrySnapshot s;
  s.on_track = vxf::kBoolTrue;
  s.surface = i32(1);
  s.speed = f32(speed);
  s.velocity_x = f32(speed);
  s.velocity_y = f32(0.0);
  s.yaw_rate = f32(0.0);
  s.lat_accel = f32(0.0);
  s.long_accel = f32(0.0);
  s.vert_accel = f32(kGravity);
  s.wheel_angle = f32(0.0);
  s.throttle = f32(0.5);
  s.brake = f32(0.0);
  s.clutch = f32(1.0);
  s.rpm = f32(4000.0);
  s.gear = i32(3);
  s.abs_active = vxf::kBoolFalse;
  s.tick_rate = 60.0;
  return s;
}

// Feeds snapshots to a detector one tick apart, keeping the tick count and
// the time in step.
class TickClock {
 public:
  explicit TickClock(std::uint32_t first_tick = 1000) : tick_(first_tick) {}

  // Stamps the snapshot with the next tick and returns that tick's time.
  double next(vxf::TelemetrySnapshot& s) {
    s.tick_count = tick_;
    const double t = now();
    ++tick_;
    ++ticks_;
    return t;
  }
  double now() const { return static_cast<double>(ticks_) * kTickMs; }
  void skip(std::uint32_t ticks) {
    tick_ += ticks;
    ticks_ += ticks;
  }

 private:
  std::uint32_t tick_;
  std::uint64_t ticks_ = 0;
};

// --- Textures -----------------------------------------------------------

// A corner at 30 m/s with the given steering, yaw rate and lateral g.
inline vxf::TelemetrySnapshot cornering(double angle, double yaw, double lateral_g) {
  vxf::TelemetrySnapshot s = on_track(30.0);
  s.wheel_angle = f32(angle);
  s.yaw_rate = f32(yaw);
  s.lat_accel = f32(lateral_g * kGravity);
  return s;
}

// Gentle corners that teach the steering response k = yaw / (v x angle) = 0.05.
inline void teach_steering(vxf::TextureState& state, TickClock& clock, vxf::LapStats& lap, int samples) {
  for (int i = 0; i < samples; ++i) {
    vxf::TelemetrySnapshot s = cornering(0.1, 0.05 * 30.0 * 0.1, 0.3);
    vxf::detect_textures(state, s, clock.next(s), lap);
  }
}

// Understeer: far more steering than the yaw rate answers, at 1.3 g.
inline vxf::TelemetrySnapshot understeering() { return cornering(0.3, 0.15, 1.3); }

// A fast corner at 1.22 g with the car sliding at `beta` degrees; `excess`
// is the yaw rate beyond what the lateral acceleration explains.
inline vxf::TelemetrySnapshot sliding(double beta, double excess = 0.0, double throttle = 0.5) {
  constexpr double kSpeed = 30.0;
  constexpr double kLateral = 12.0;
  vxf::TelemetrySnapshot s = on_track(kSpeed);
  const double radians = beta / 57.29577951308232;
  s.velocity_x = f32(kSpeed * std::cos(radians));
  s.velocity_y = f32(-kSpeed * std::sin(radians));
  s.lat_accel = f32(kLateral);
  s.yaw_rate = f32(kLateral / kSpeed + excess);
  s.wheel_angle = f32(0.05);
  s.throttle = f32(throttle);
  return s;
}

// Fast corners at a steady 2 degrees of slip: teaches the slip histogram and
// the reserve band of 1.22 g.
inline void teach_slip(vxf::TextureState& state, TickClock& clock, vxf::LapStats& lap, int samples) {
  for (int i = 0; i < samples; ++i) {
    vxf::TelemetrySnapshot s = sliding(2.0, 0.0, 0.0);
    vxf::detect_textures(state, s, clock.next(s), lap);
  }
}

// --- Car effects --------------------------------------------------------

// Driving in `gear` at `speed` with the engine at `ratio` x speed.
inline vxf::TelemetrySnapshot in_gear(std::int32_t gear, double ratio, double speed = 20.0) {
  vxf::TelemetrySnapshot s = on_track(speed);
  s.gear = i32(gear);
  s.rpm = f32(ratio * speed);
  return s;
}

// Drives in one gear until it holds `samples` ratio samples.
inline void teach_gear(vxf::CarEffectState& state, TickClock& clock, vxf::LapStats& lap, std::int32_t gear,
                       double ratio, std::uint32_t samples, const vxf::CarEffectSettings& settings = {}) {
  for (int guard = 0; guard < 10000; ++guard) {
    if (state.ratios[static_cast<std::size_t>(gear - 1)].samples >= samples) {
      return;
    }
    vxf::TelemetrySnapshot s = in_gear(gear, ratio);
    vxf::detect_car_effects(state, s, clock.next(s), settings, 0.075, 1.0, lap);
  }
}

// --- Cues ---------------------------------------------------------------

// One tick at `position_m` of a lap of `length_m`.
inline vxf::TelemetrySnapshot at_position(double position_m, double length_m, double speed) {
  vxf::TelemetrySnapshot s = on_track(speed);
  s.lap_dist_pct = f32(position_m / length_m);
  return s;
}

// Drives a car through a cue set tick by tick, recording where cues fired.
class CueDriver {
 public:
  explicit CueDriver(vxf::CueTrack track) : track_(track) {}

  // Drives forward from `from_m` to `to_m` without wrapping; `speed(into)`
  // gives the speed at each position, `shape(snapshot, position)` may set
  // brake and throttle. Returns the bits fired on the way.
  template <typename Speed, typename Shape>
  std::uint32_t drive(double from_m, double to_m, Speed speed, Shape shape) {
    std::uint32_t bits = 0;
    double position = from_m;
    while (position <= to_m) {
      const double v = speed(position);
      vxf::TelemetrySnapshot s = at_position(position, track_.length_m, v);
      s.throttle = f32(0.0);
      s.brake = f32(0.0);
      shape(s, position);
      s.tick_count = tick_++;
      const std::uint32_t fired = vxf::run_cues(runner_, track_, s, lap_);
      if (fired != 0 && first_fire_m_ < 0.0) {
        first_fire_m_ = position;
      }
      bits |= fired;
      position += v / 60.0;
    }
    return bits;
  }

  std::uint32_t drive(double from_m, double to_m, double speed = 30.0) {
    return drive(
        from_m, to_m, [speed](double) { return speed; }, [](vxf::TelemetrySnapshot&, double) {});
  }

  // One tick at a position, as given.
  std::uint32_t tick(vxf::TelemetrySnapshot s, std::uint32_t tick_step = 1) {
    tick_ += tick_step - 1;
    s.tick_count = tick_++;
    return vxf::run_cues(runner_, track_, s, lap_);
  }

  // Position of the first tick that fired a cue since the last call.
  double take_first_fire() {
    const double at = first_fire_m_;
    first_fire_m_ = -1.0;
    return at;
  }

  vxf::CueTrack track_;
  vxf::CueRunner runner_;
  vxf::LapStats lap_;
  std::uint32_t tick_ = 500;
  double first_fire_m_ = -1.0;
};

}  // namespace vxtest
