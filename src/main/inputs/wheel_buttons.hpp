// Forwards the button presses of game controllers without force feedback to
// the core.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>

#include "main/core/core_link.hpp"

namespace tolvek {

class ForceFeedbackDevices;

// Device names reach the core cut to this many characters.
inline constexpr std::size_t kControllerNameChars = 120;

// POST /api/controls; a failure is logged and the press is lost.
void post_wheel_button(CoreLink& core, std::string_view device, std::string_view name, std::uint8_t button);

// Watches the controllers with SDL2 until SDL2 cannot start or `stop` is
// requested (the shell never requests it; tests do). Events are looked for
// every 10 ms while a controller is open, every second otherwise.
void wheel_buttons_thread(ForceFeedbackDevices& devices, CoreLink& core, std::stop_token stop = {});

}  // namespace tolvek
