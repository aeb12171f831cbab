// A force-feedback device list that tests and headless runs set by hand.
#pragma once

#include <mutex>

#include "platform/force_feedback_devices.hpp"

namespace tolvek {

class ScriptedForceFeedbackDevices final : public ForceFeedbackDevices {
 public:
  // Starts with no force-feedback controllers attached.
  ScriptedForceFeedbackDevices() = default;

  void set(ForceFeedbackList list);
  ForceFeedbackList attached() override;

 private:
  std::mutex mutex_;
  ForceFeedbackList list_ = std::vector<ForceFeedbackId>{};
};

}  // namespace tolvek
