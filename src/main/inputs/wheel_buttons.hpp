// Forwards the button presses of game controllers without force feedback to
// the core.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>

#include "core_link/core_link.hpp"

namespace tolvek {

class ForceFeedbackDevices;

// Device names reach the core cut to this many characters.
inline constexpr std::size_t kControllerNameChars = 120;

// SDL2 without a video subsystem cannot block until an event comes: its own
// wait looks every millisecond, and on a virtual machine each wake-up costs
// enough to keep an idle shell busy. So the thread looks itself, between
// pauses: short while a controller is open, so a press is forwarded well
// within 20 ms, and long while none is, when only a newly attached
// controller can come.
struct WheelButtonPauses {
  std::chrono::milliseconds watching{10};
  std::chrono::milliseconds idle{1000};
};

// POST /api/controls; a failure is logged and the press is lost.
void post_wheel_button(CoreLink& core, std::string_view device, std::string_view name, std::uint8_t button);

// Watches the controllers with SDL2 until SDL2 cannot start or `stop` is
// requested (the shell never requests it; tests do).
void wheel_buttons_thread(ForceFeedbackDevices& devices, CoreLink& core, std::stop_token stop = {},
                          WheelButtonPauses pauses = {});

}  // namespace tolvek
