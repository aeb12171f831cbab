// One DirectInput device as the force loop's wheel: the candidate steps, the
// constant force and stop-all.
#pragma once

#include <memory>

#include "platform/force_feedback_wheel.hpp"
#include "platform/windows/directinput/com_pointer.hpp"
#include "platform/windows/directinput/direct_input_values.hpp"

namespace tolvek {

// Takes over the device DirectInput made; it is released with the last
// reference to the controller.
std::shared_ptr<FfbController> make_direct_input_controller(ComPointer<IDirectInputDevice8W> device);

}  // namespace tolvek
