// Small builders shared by the force engine's tests.
#pragma once

#include <cstdint>
#include <limits>

#include "engine/engine.hpp"
#include "irsdk/snapshot.hpp"
#include "support/engine/snapshot_values.hpp"

namespace vxtest {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

inline constexpr double kSubstepMs = kTickMs / 6.0;

// A car on track driving straight at 30 m/s on asphalt with a steady torque.
inline vxf::TelemetrySnapshot driving_tick(std::uint32_t tick, double torque_nm = 5.0,
                                           double max_force_nm = 10.0) {
  vxf::TelemetrySnapshot s;
  for (std::size_t i = 0; i < vxf::kMaxSubSamples; ++i) {
    s.torque_samples[i] = static_cast<float>(torque_nm);
  }
  s.torque_count = 6;
  s.wheel_torque = f32(torque_nm);
  s.max_force_nm = f32(max_force_nm);
  s.ffb_enabled = vxf::kBoolFalse;
  s.on_track = vxf::kBoolTrue;
  s.in_garage = vxf::kBoolFalse;
  s.replay = vxf::kBoolFalse;
  s.lap = i32(1);
  s.lap_dist_pct = f32(0.25);
  s.speed = f32(30.0);
  s.surface = i32(1);
  s.rpm = f32(5000.0);
  s.throttle = f32(0.5);
  s.brake = f32(0.0);
  s.abs_active = vxf::kBoolFalse;
  s.yaw_rate = f32(0.0);
  s.lat_accel = f32(0.0);
  s.wheel_angle = f32(0.0);
  s.velocity_x = f32(30.0);
  s.velocity_y = f32(0.0);
  s.long_accel = f32(0.0);
  s.vert_accel = f32(9.81);
  s.gear = i32(4);
  s.clutch = f32(1.0);
  s.tick_rate = 60.0;
  s.tick_count = tick;
  return s;
}

// Feeds `ticks` consecutive ticks of `frame` from tick `first` on at 60 Hz,
// asking for the output at every 1 ms turn in between. Returns the last output.
inline double drive(vxf::ForceEngine& engine, vxf::TelemetrySnapshot frame, std::uint32_t first, int ticks,
                    double cap = 1.0) {
  double out = 0.0;
  const double max_force = frame.max_force_nm.value;
  const double input = frame.torque_samples[5] / max_force;
  for (int i = 0; i < ticks; ++i) {
    frame.tick_count = first + static_cast<std::uint32_t>(i);
    const double t = (first + i) * kTickMs;
    vxf::engine_update(engine, frame, t);
    for (double now = t; now < t + kTickMs; now += 1.0) {
      out = vxf::engine_output(engine, input, max_force, cap, vxf::OutputMode::kMirror, now);
    }
  }
  return out;
}

}  // namespace vxtest
