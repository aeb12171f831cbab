// Force-feedback controllers as the Linux input layer describes them in sysfs.
#pragma once

#include <filesystem>

#include "platform/force_feedback_devices.hpp"

namespace tolvek {

// Every input device whose force-feedback capability mask is not empty. The
// class directory is readable without device permissions; a machine without
// one has no input devices and so no force-feedback controllers.
class SysfsForceFeedbackDevices final : public ForceFeedbackDevices {
 public:
  explicit SysfsForceFeedbackDevices(std::filesystem::path input_class = "/sys/class/input");

  Result<std::vector<ForceFeedbackId>> attached() override;

 private:
  std::filesystem::path input_class_;
};

}  // namespace tolvek
