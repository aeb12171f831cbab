// The wheel through DirectInput 8: every attached force-feedback game
// controller is a candidate, held exclusively on the force loop's hidden
// window while it is the wheel.
#pragma once

#include "platform/force_feedback_wheel.hpp"

namespace tolvek {

class DirectInputWheels final : public FfbInputSystem {
 public:
  Result<std::unique_ptr<FfbInput>> connect() override;
};

}  // namespace tolvek
