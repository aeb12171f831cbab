// One telemetry tick as a typed, fixed-size value record.
#pragma once

#include <cstdint>

#include "irsdk/irsdk_vars.hpp"
#include "irsdk/layout.hpp"
#include "irsdk/var_ref.hpp"

namespace vxf {

// The value means nothing while `present` is 0.
struct OptionalF32 {
  std::uint32_t present = 0;
  float value = 0.0F;
  friend constexpr bool operator==(const OptionalF32&, const OptionalF32&) = default;
};

struct OptionalI32 {
  std::uint32_t present = 0;
  std::int32_t value = 0;
  friend constexpr bool operator==(const OptionalI32&, const OptionalI32&) = default;
};

// An optional bool is one byte: false, true or missing.
using OptionalBool = std::uint8_t;
inline constexpr OptionalBool kBoolFalse = 0;
inline constexpr OptionalBool kBoolTrue = 1;
inline constexpr OptionalBool kBoolMissing = 2;

// Deflections of the four shocks, meaningful only when all four were read.
struct ShockDeflections {
  std::uint32_t present = 0;
  float lf = 0.0F;
  float rf = 0.0F;
  float lr = 0.0F;
  float rr = 0.0F;
  friend constexpr bool operator==(const ShockDeflections&, const ShockDeflections&) = default;
};

// Sample arrays hold the 360 Hz sub-samples of one tick, oldest first; only
// the leading `*_count` entries were read.
struct TelemetrySnapshot {
  SampleArray torque_samples{};
  std::uint64_t torque_count = 0;
  OptionalF32 wheel_torque;
  OptionalF32 max_force_nm;
  OptionalBool ffb_enabled = kBoolMissing;
  OptionalBool on_track = kBoolMissing;
  OptionalBool in_garage = kBoolMissing;
  OptionalBool replay = kBoolMissing;
  OptionalI32 lap;
  OptionalF32 lap_dist_pct;
  OptionalF32 speed;
  OptionalI32 surface;
  OptionalF32 rpm;
  OptionalF32 throttle;
  OptionalF32 brake;
  OptionalBool abs_active = kBoolMissing;
  OptionalF32 yaw_rate;
  OptionalF32 lat_accel;
  OptionalF32 wheel_angle;
  OptionalF32 velocity_x;
  OptionalF32 velocity_y;
  SampleArray lf_shock_vel_samples{};
  SampleArray rf_shock_vel_samples{};
  std::uint64_t shock_vel_count = 0;
  SampleArray lat_accel_samples{};
  SampleArray long_accel_samples{};
  std::uint64_t accel_count = 0;
  OptionalF32 long_accel;
  OptionalF32 vert_accel;
  OptionalI32 gear;
  OptionalF32 clutch;
  ShockDeflections shock_defl;
  double tick_rate = 0.0;
  std::uint32_t tick_count = 0;
};

// Reads one copied telemetry buffer. Whatever cannot be read stays missing.
TelemetrySnapshot read_snapshot(const IrsdkVars& vars, ByteView buffer, std::uint32_t tick_count,
                                std::int32_t tick_rate) noexcept;

}  // namespace vxf
