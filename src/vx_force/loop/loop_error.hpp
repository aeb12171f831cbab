// How a force loop that did not stop as asked ended.
#pragma once

#include <string>

#include "vx_force/shared/vx_status.hpp"

namespace tolvek::vx {

struct LoopError {
  FfbStatus code = FfbStatus::setup;  // wheel_lost, stall, panic or setup
  std::string message;
};

}  // namespace tolvek::vx
