// How the force loop forms the engine's input from each tick's torque.
#pragma once

#include <cstdint>

namespace vxf {

enum class OutputMode : std::uint8_t {
  kMirror = 0,  // the newest sample of each tick
  kHz360 = 1,   // the six sub-samples in turn
  kFast = 2,    // sub-samples with a bounded trend prediction
};

}  // namespace vxf
