// The wheel through the kernel's force-feedback interface (evdev): every
// event device with a constant-force effect is a candidate. The device is
// never grabbed: the simulator and the button forwarder keep reading it.
// Written for wheels that take FF_CONSTANT; not run against hardware here.
#pragma once

#include <filesystem>

#include "platform/force_feedback_wheel.hpp"

namespace tolvek {

class EvdevWheels final : public FfbInputSystem {
 public:
  explicit EvdevWheels(std::filesystem::path input_dir = "/dev/input") : input_dir_(std::move(input_dir)) {}
  Result<std::unique_ptr<FfbInput>> connect() override;

 private:
  std::filesystem::path input_dir_;
};

}  // namespace tolvek
