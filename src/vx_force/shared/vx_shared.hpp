// The one record the force-feedback runtime's threads share: the core's
// settings, each topic under its own mutex, scalars as atomics, the loop's
// heartbeat and published status, and its flags.
//
// Rules: no thread holds two of these mutexes at once; a holder only copies
// the member in or out; scalars are written whole and read on their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "base/guarded.hpp"
#include "car_effects/car_effects.hpp"
#include "texture/texture_settings.hpp"
#include "vx_force/shared/vx_settings.hpp"
#include "vx_force/shared/vx_status.hpp"
#include "vx_force/shared/wheel_stopper.hpp"

namespace tolvek::vx {

struct VxShared {
  Guarded<std::optional<CarChoice>> car;
  Guarded<vxf::TextureSettings> textures{vxf::default_texture_settings()};
  Guarded<vxf::CarEffectSettings> car_effects;
  // The wheel the loop holds, for the watchdog; empty while none is held.
  Guarded<std::shared_ptr<WheelStopper>> device;
  Guarded<CuesAndAssists> cues_assists;
  Guarded<std::optional<DemoRequest>> demo;
  // The loop's latest turn, in microseconds of `now_ms`.
  std::atomic<std::uint64_t> heartbeat_us{0};
  Guarded<VxStatus> status;
  // Fractions in thousandths.
  std::atomic<std::uint32_t> cap_milli{0};           // 0..1000
  std::atomic<std::uint32_t> detail_milli{0};        // 250..2000 once the core answered
  std::atomic<std::uint32_t> corner_bumps_milli{0};  // 0..1000
  std::atomic<bool> run{false};
  std::atomic<bool> drive{false};
  std::atomic<std::uint8_t> mode{0};  // vxf::OutputMode
  std::atomic<bool> auto_gain{false};
  // A one-way latch: set only by `stop_vx_force`, never cleared.
  std::atomic<bool> stop{false};
  // A loop thread was started and has not completely finished.
  std::atomic<bool> active{false};
  std::atomic<bool> wheel_held{false};
  std::atomic<bool> stuck{false};
};

// The process's record, made with its defaults on the first call from any
// thread and kept until the process ends.
const std::shared_ptr<VxShared>& vx_shared_init();

// A time in milliseconds as heartbeat microseconds: saturating, and 0 for a
// negative or undefined time.
std::uint64_t heartbeat_us_of(double ms) noexcept;

}  // namespace tolvek::vx
