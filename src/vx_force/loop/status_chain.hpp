// Why the force loop waits instead of driving the wheel, decided from the
// newest telemetry tick; the first test that holds wins.
#pragma once

#include <optional>

#include "irsdk/snapshot.hpp"
#include "vx_force/shared/vx_status.hpp"

namespace tolvek::vx {

// Three ticks of the simulator's tick rate, at most one second; 50 ms when
// the rate is unusable.
double stale_limit_ms(const vxf::TelemetrySnapshot& snapshot) noexcept;

// 1000 / tick rate, or the simulator's usual 60 Hz period without a usable rate.
double tick_period_ms(const std::optional<vxf::TelemetrySnapshot>& snapshot) noexcept;

// The tick's torque: its newest sub-sample, or the single torque value.
std::optional<double> newest_torque(const vxf::TelemetrySnapshot& snapshot) noexcept;

// Empty when the loop may go on to take or drive the wheel. `tick_read_ms`
// is when the snapshot was read.
std::optional<FfbStatus> waiting_reason(const std::optional<vxf::TelemetrySnapshot>& snapshot,
                                        double tick_read_ms, double now_ms) noexcept;

}  // namespace tolvek::vx
