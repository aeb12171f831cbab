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

// SDL2 cannot block until a controller event comes: without a window of its
// own, or with a joystick attached, its own wait looks every millisecond, and
// on a virtual machine each wake-up costs enough to keep an idle shell busy.
// So the thread looks itself, between pauses. Many controllers report state
// snapshots, so a press is seen only if a look falls inside it: while a
// controller is open, looks 10 ms apart see every press of 20 ms or longer
// and forward it within about 10 ms. While none is open only a newly
// attached controller can come; looks 200 ms apart open it within a quarter
// of a second (a press made before the opening reaches no one) at five
// wake-ups a second.
struct WheelButtonPauses {
  std::chrono::milliseconds watching{10};
  std::chrono::milliseconds idle{200};
};

// POST /api/controls; a failure is logged and the press is lost.
void post_wheel_button(CoreLink& core, std::string_view device, std::string_view name, std::uint8_t button);

// Watches the controllers with SDL2 until SDL2 cannot start or `stop` is
// requested (the shell never requests it; tests do). A stop request ends a
// pause at once.
void wheel_buttons_thread(ForceFeedbackDevices& devices, CoreLink& core, std::stop_token stop = {},
                          WheelButtonPauses pauses = {});

}  // namespace tolvek
