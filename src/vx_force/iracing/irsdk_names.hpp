// Names of the simulator's telemetry memory and data-valid event.
#pragma once

#include <string>

namespace tolvek::vx {

struct IrsdkNames {
  std::string memory = "Local\\IRSDKMemMapFileName";
  std::string event = "Local\\IRSDKDataValidEvent";
};

}  // namespace tolvek::vx
