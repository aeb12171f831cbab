// A force-feedback device list that tests and headless runs set by hand.
#pragma once

#include <mutex>

#include "platform/force_feedback_devices.hpp"

namespace tolvek {

class ScriptedForceFeedbackDevices final : public ForceFeedbackDevices {
 public:
  // Starts with no force-feedback controllers attached.
  ScriptedForceFeedbackDevices() = default;

  void set(Result<std::vector<ForceFeedbackId>> list);
  Result<std::vector<ForceFeedbackId>> attached() override;

 private:
  std::mutex mutex_;
  Result<std::vector<ForceFeedbackId>> list_ = std::vector<ForceFeedbackId>{};
};

}  // namespace tolvek
