// Shaping of the output level near and above full scale.
#pragma once

namespace vxf {

// Passes |y| up to 0.75, bends toward the knee zone's slope above it and cuts
// at 1; keeps the sign of y. Not-a-number gives 0.
double soft_knee(double y, double zone) noexcept;

}  // namespace vxf
