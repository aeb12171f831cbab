// The 32 telemetry variables the engine uses, resolved once per header layout.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "irsdk/layout.hpp"
#include "irsdk/var_ref.hpp"

namespace vxf {

// This sizes kIrsdkVarSlots. Adding a variable needs a new VarRef field, a new slot entry and a
// higher count, all together.
inline constexpr std::uint64_t kIrsdkVarCount = 32;

// Each field stays a missing VarRef until resolve_vars finds a usable header with its name. A
// default IrsdkVars has every field missing.
struct IrsdkVars {
  VarRef steering_wheel_torque_st;
  VarRef steering_wheel_torque;
  VarRef steering_wheel_max_force_nm;
  VarRef steering_ffb_enabled;
  VarRef is_on_track;
  VarRef is_in_garage;
  VarRef is_replay_playing;
  VarRef lap;
  VarRef lap_dist_pct;
  VarRef speed;
  VarRef player_track_surface_material;
  VarRef rpm;
  VarRef throttle;
  VarRef brake;
  VarRef brake_abs_active;
  VarRef yaw_rate;
  VarRef lat_accel;
  VarRef steering_wheel_angle;
  VarRef velocity_x;
  VarRef velocity_y;
  VarRef lf_shock_vel_st;
  VarRef rf_shock_vel_st;
  VarRef lat_accel_st;
  VarRef long_accel_st;
  VarRef long_accel;
  VarRef vert_accel;
  VarRef gear;
  VarRef clutch;
  VarRef lf_shock_defl;
  VarRef rf_shock_defl;
  VarRef lr_shock_defl;
  VarRef rr_shock_defl;

  // Compares the resolved references field by field: offset, count and type of each.
  friend constexpr bool operator==(const IrsdkVars&, const IrsdkVars&) = default;
};

// One variable of the lookup: its simulator name and where it is kept.
struct IrsdkVarSlot {
  // Matched byte for byte, case included, against a header's name field. It must be shorter than
  // 32 bytes and hold no NUL, or find_var returns a missing VarRef.
  std::string_view name;
  // The member pointer lets resolve_vars fill any field from a single loop over the slots.
  VarRef IrsdkVars::*member;
};

// The variables in lookup order (the order the runtime resolves them in).
inline constexpr std::array<IrsdkVarSlot, kIrsdkVarCount> kIrsdkVarSlots{{
    {"SteeringWheelTorque_ST", &IrsdkVars::steering_wheel_torque_st},
    {"SteeringWheelTorque", &IrsdkVars::steering_wheel_torque},
    {"SteeringWheelMaxForceNm", &IrsdkVars::steering_wheel_max_force_nm},
    {"SteeringFFBEnabled", &IrsdkVars::steering_ffb_enabled},
    {"IsOnTrack", &IrsdkVars::is_on_track},
    {"IsInGarage", &IrsdkVars::is_in_garage},
    {"IsReplayPlaying", &IrsdkVars::is_replay_playing},
    {"Lap", &IrsdkVars::lap},
    {"LapDistPct", &IrsdkVars::lap_dist_pct},
    {"Speed", &IrsdkVars::speed},
    {"PlayerTrackSurfaceMaterial", &IrsdkVars::player_track_surface_material},
    {"RPM", &IrsdkVars::rpm},
    {"Throttle", &IrsdkVars::throttle},
    {"Brake", &IrsdkVars::brake},
    {"BrakeABSactive", &IrsdkVars::brake_abs_active},
    {"YawRate", &IrsdkVars::yaw_rate},
    {"LatAccel", &IrsdkVars::lat_accel},
    {"SteeringWheelAngle", &IrsdkVars::steering_wheel_angle},
    {"VelocityX", &IrsdkVars::velocity_x},
    {"VelocityY", &IrsdkVars::velocity_y},
    {"LFshockVel_ST", &IrsdkVars::lf_shock_vel_st},
    {"RFshockVel_ST", &IrsdkVars::rf_shock_vel_st},
    {"LatAccel_ST", &IrsdkVars::lat_accel_st},
    {"LongAccel_ST", &IrsdkVars::long_accel_st},
    {"LongAccel", &IrsdkVars::long_accel},
    {"VertAccel", &IrsdkVars::vert_accel},
    {"Gear", &IrsdkVars::gear},
    {"Clutch", &IrsdkVars::clutch},
    {"LFshockDefl", &IrsdkVars::lf_shock_defl},
    {"RFshockDefl", &IrsdkVars::rf_shock_defl},
    {"LRshockDefl", &IrsdkVars::lr_shock_defl},
    {"RRshockDefl", &IrsdkVars::rr_shock_defl},
}};

// Runs find_var for the 32 variables in lookup order.
IrsdkVars resolve_vars(ByteView headers, std::uint64_t num_vars) noexcept;

}  // namespace vxf
