/*
 * Decides from the newest telemetry snapshot whether the force loop must wait. It tests staleness
 * first, then replay, garage, being in the car and the simulator's own force setting, then torque
 * and strength. The first test that holds gives the reason. Stale limits and the tick period come
 * from the snapshot's tick rate, with fixed fallbacks.
 */
#include "vx_force/loop/status_chain.hpp"

#include <algorithm>
#include <cmath>

#include "stats/torque_ratio.hpp"

namespace tolvek::vx {

namespace {
constexpr double kStaleWithoutRateMs = 50.0;
// A tiny claimed rate must not keep a frozen simulator's last force playing:
// whatever the header says, one second without a tick is stale.
constexpr double kLongestStaleMs = 1000.0;

bool usable_rate(double rate) noexcept { return std::isfinite(rate) && rate > 0.0; }
}  // namespace

double stale_limit_ms(const vxf::TelemetrySnapshot& snapshot) noexcept {
  if (!usable_rate(snapshot.tick_rate)) return kStaleWithoutRateMs;
  // For example, 60 Hz gives 3 × 16.7 = 50 ms, while 2 Hz would give 1500 ms and is held to 1000
  // ms.
  return std::min(3.0 * 1000.0 / snapshot.tick_rate, kLongestStaleMs);
}

double tick_period_ms(const std::optional<vxf::TelemetrySnapshot>& snapshot) noexcept {
  if (snapshot && usable_rate(snapshot->tick_rate)) return 1000.0 / snapshot->tick_rate;
  return kDefaultTickMs;
}

std::optional<double> newest_torque(const vxf::TelemetrySnapshot& snapshot) noexcept {
  // The count is capped at the sample array's size, so a larger claimed count cannot read past it;
  // without sub-samples, the single value is used only when marked present.
  const std::uint64_t count = std::min<std::uint64_t>(snapshot.torque_count, vxf::kMaxSubSamples);
  if (count > 0) return static_cast<double>(snapshot.torque_samples[count - 1]);
  if (snapshot.wheel_torque.present != 0) return static_cast<double>(snapshot.wheel_torque.value);
  return std::nullopt;
}

std::optional<FfbStatus> waiting_reason(const std::optional<vxf::TelemetrySnapshot>& snapshot,
                                        double tick_read_ms, double now_ms) noexcept {
  if (!snapshot) return FfbStatus::no_iracing;
  const vxf::TelemetrySnapshot& s = *snapshot;
  // Staleness is tested before any of the snapshot's flags, so a frozen tick reports stale
  // whatever its old flags said.
  if (now_ms - tick_read_ms > stale_limit_ms(s)) return FfbStatus::stale;
  if (s.replay == vxf::kBoolTrue) return FfbStatus::replay;
  if (s.in_garage == vxf::kBoolTrue) return FfbStatus::garage;
  if (s.on_track != vxf::kBoolTrue) return FfbStatus::not_in_car;
  if (s.ffb_enabled == vxf::kBoolMissing) return FfbStatus::iracing_ffb_unknown;
  if (s.ffb_enabled == vxf::kBoolTrue) return FfbStatus::iracing_ffb_on;
  const std::optional<double> torque = newest_torque(s);
  if (!torque || !std::isfinite(*torque)) return FfbStatus::no_torque;
  if (!vxf::torque_ratio(s)) return FfbStatus::no_strength;
  return std::nullopt;
}

}  // namespace tolvek::vx
