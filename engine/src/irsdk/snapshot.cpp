/*
 * Turns one copied telemetry buffer into a TelemetrySnapshot using the references resolved for the
 * current layout. Each scalar reads element 0 through read_var_value and is wrapped into an
 * optional record. A missing or out-of-bounds variable leaves its default missing marker. Sample
 * arrays carry counts, and paired arrays share the smaller of their two counts. The four shock
 * deflections are stored only when all four were read.
 */
#include "irsdk/snapshot.hpp"

#include <cmath>

#include "numeric/numeric.hpp"

namespace vxf {
namespace {

// Any variable type is accepted; its value is widened to double and then narrowed with
// narrow_to_float.
OptionalF32 read_f32(ByteView buffer, const VarRef& var) noexcept {
  const std::optional<double> value = read_var_value(buffer, var, 0);
  if (!value) {
    return {};
  }
  return {1, narrow_to_float(*value)};
}

OptionalI32 read_i32(ByteView buffer, const VarRef& var) noexcept {
  const std::optional<double> value = read_var_value(buffer, var, 0);
  if (!value) {
    return {};
  }
  // The value goes through saturate_cast because a plain conversion of an out-of-range double to
  // int32 would be undefined.
  return {1, saturate_cast<std::int32_t>(*value)};
}

// Any type reads as a bool: 0 is false and any other value is true.
OptionalBool read_bool(ByteView buffer, const VarRef& var) noexcept {
  const std::optional<double> value = read_var_value(buffer, var, 0);
  if (!value) {
    return kBoolMissing;
  }
  // NaN is not equal to 0.0, so it reads as true.
  return *value != 0.0 ? kBoolTrue : kBoolFalse;
}

}  // namespace

TelemetrySnapshot read_snapshot(const IrsdkVars& vars, ByteView buffer, std::uint32_t tick_count,
                                std::int32_t tick_rate) noexcept {
  TelemetrySnapshot s;
  // The count is 0 when the variable is missing; entries past the count keep their zero default.
  s.torque_count = read_var_samples(buffer, vars.steering_wheel_torque_st, s.torque_samples);
  s.wheel_torque = read_f32(buffer, vars.steering_wheel_torque);
  s.max_force_nm = read_f32(buffer, vars.steering_wheel_max_force_nm);
  s.ffb_enabled = read_bool(buffer, vars.steering_ffb_enabled);
  s.on_track = read_bool(buffer, vars.is_on_track);
  s.in_garage = read_bool(buffer, vars.is_in_garage);
  s.replay = read_bool(buffer, vars.is_replay_playing);
  s.lap = read_i32(buffer, vars.lap);
  s.lap_dist_pct = read_f32(buffer, vars.lap_dist_pct);
  s.speed = read_f32(buffer, vars.speed);
  s.surface = read_i32(buffer, vars.player_track_surface_material);
  s.rpm = read_f32(buffer, vars.rpm);
  s.throttle = read_f32(buffer, vars.throttle);
  s.brake = read_f32(buffer, vars.brake);
  s.abs_active = read_bool(buffer, vars.brake_abs_active);
  s.yaw_rate = read_f32(buffer, vars.yaw_rate);
  s.lat_accel = read_f32(buffer, vars.lat_accel);
  s.wheel_angle = read_f32(buffer, vars.steering_wheel_angle);
  s.velocity_x = read_f32(buffer, vars.velocity_x);
  s.velocity_y = read_f32(buffer, vars.velocity_y);

  const std::uint64_t lf_count = read_var_samples(buffer, vars.lf_shock_vel_st, s.lf_shock_vel_samples);
  const std::uint64_t rf_count = read_var_samples(buffer, vars.rf_shock_vel_st, s.rf_shock_vel_samples);
  // Using the smaller count lets the left and right samples be read in pairs. For example, 6 and 4
  // give 4, and the last two left samples are then ignored.
  s.shock_vel_count = lf_count < rf_count ? lf_count : rf_count;
  const std::uint64_t lat_count = read_var_samples(buffer, vars.lat_accel_st, s.lat_accel_samples);
  const std::uint64_t long_count = read_var_samples(buffer, vars.long_accel_st, s.long_accel_samples);
  // Same pairing rule for the lateral and longitudinal sub-samples.
  s.accel_count = lat_count < long_count ? lat_count : long_count;

  s.long_accel = read_f32(buffer, vars.long_accel);
  s.vert_accel = read_f32(buffer, vars.vert_accel);
  s.gear = read_i32(buffer, vars.gear);
  s.clutch = read_f32(buffer, vars.clutch);

  const OptionalF32 lf = read_f32(buffer, vars.lf_shock_defl);
  const OptionalF32 rf = read_f32(buffer, vars.rf_shock_defl);
  const OptionalF32 lr = read_f32(buffer, vars.lr_shock_defl);
  const OptionalF32 rr = read_f32(buffer, vars.rr_shock_defl);
  // With any one missing, shock_defl keeps present = 0 and all four values 0.
  if (lf.present != 0 && rf.present != 0 && lr.present != 0 && rr.present != 0) {
    s.shock_defl = {1, lf.value, rf.value, lr.value, rr.value};
  }

  // The tick rate comes from the header and the tick count from the caller, not from the buffer
  // itself.
  s.tick_rate = static_cast<double>(tick_rate);
  s.tick_count = tick_count;
  return s;
}

}  // namespace vxf
