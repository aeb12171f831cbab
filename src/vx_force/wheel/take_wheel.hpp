// Taking the wheel: the first force-feedback controller, driving devices
// first, that accepts every step, with its constant force ready.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "platform/force_feedback_wheel.hpp"
#include "platform/hidden_window.hpp"
#include "vx_force/shared/vx_shared.hpp"
#include "vx_force/wheel/ffb_device.hpp"

namespace tolvek::vx {

inline constexpr double kTakeIntervalMs = 2000.0;

// Why no wheel was taken: no_wheel or wheel_busy, with the message shown as
// the status detail.
struct WheelRefusal {
  FfbStatus reason = FfbStatus::no_wheel;
  std::string message;
};

using TakeResult = std::variant<FfbDevice, WheelRefusal>;

// On success logs "ZU Viziz: wheel taken ({})", stores the wheel's stopper
// in `shared.device` and sets `wheel_held`. `before_held`, when given, runs
// right before the wheel counts as held: the loop refreshes its heartbeat
// there, so a take slower than the watchdog's limit is not seen as a stall.
TakeResult take_wheel(VxShared& shared, FfbInputSystem& input, const HiddenWindow& window,
                      const std::function<void()>& before_held = {});

// Logs "ZU Viziz: wheel not taken, {} ({})" unless `kept_detail` already
// holds this message (the same failure every 2 s is logged once).
void log_refusal(const WheelRefusal& refusal, const std::optional<std::string>& kept_detail);

// Clears the shared stopper and `wheel_held`, then lets the loop's wheel go.
void release_wheel(VxShared& shared, std::optional<FfbDevice>& wheel);

}  // namespace tolvek::vx
