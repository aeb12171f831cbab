// The DirectInput 8 interface and its list of attached force-feedback game
// controllers, shared by the wheel and by the list the button forwarder asks.
#pragma once

#include <vector>

#include "base/result.hpp"
#include "platform/windows/directinput/com_pointer.hpp"
#include "platform/windows/directinput/direct_input_values.hpp"

namespace tolvek {

// An error text for a failed call, a success otherwise.
Result<Unit> checked_hresult(HRESULT result);

// DirectInput 8 for this program's module, on a thread joined to COM.
Result<ComPointer<IDirectInput8W>> create_direct_input();

// Every attached force-feedback game controller, in DirectInput's order.
Result<std::vector<DIDEVICEINSTANCEW>> attached_force_feedback(IDirectInput8W& input);

}  // namespace tolvek
