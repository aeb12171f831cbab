/*
 * Keeps a list or failure under a mutex: set replaces it, attached returns a copy of whatever was
 * last set.
 */
#include "platform/headless/scripted_force_feedback_devices.hpp"

#include <utility>

namespace tolvek {

void ScriptedForceFeedbackDevices::set(Result<std::vector<ForceFeedbackId>> list) {
  std::lock_guard lock(mutex_);
  list_ = std::move(list);
}

Result<std::vector<ForceFeedbackId>> ScriptedForceFeedbackDevices::attached() {
  std::lock_guard lock(mutex_);
  return list_;
}

}  // namespace tolvek
