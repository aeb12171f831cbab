// A tick's wheel torque as a fraction of the car's wheel strength.
#pragma once

#include <optional>

#include "irsdk/snapshot.hpp"

namespace vxf {

// Absent without a usable strength (finite, at least 0.5 N·m) or torque.
std::optional<double> torque_ratio(const TelemetrySnapshot& snapshot) noexcept;

}  // namespace vxf
