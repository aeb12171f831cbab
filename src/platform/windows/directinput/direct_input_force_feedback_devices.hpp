// The USB ids of the attached force-feedback game controllers, as DirectInput
// lists them, so the button forwarder leaves the wheel to the force loop.
#pragma once

#include "platform/force_feedback_devices.hpp"

namespace tolvek {

// Looks with a DirectInput interface of its own, made and released per call.
class DirectInputForceFeedbackDevices final : public ForceFeedbackDevices {
 public:
  Result<std::vector<ForceFeedbackId>> attached() override;
};

}  // namespace tolvek
