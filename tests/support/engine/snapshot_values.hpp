// Values every engine test builds snapshots from: the 60 Hz tick and set
// optional fields.
#pragma once

#include <cstdint>

#include "irsdk/snapshot.hpp"

namespace vxtest {

inline constexpr double kTickMs = 1000.0 / 60.0;

inline vxf::OptionalF32 f32(double value) { return vxf::OptionalF32{1, static_cast<float>(value)}; }
inline vxf::OptionalI32 i32(std::int32_t value) { return vxf::OptionalI32{1, value}; }

}  // namespace vxtest
