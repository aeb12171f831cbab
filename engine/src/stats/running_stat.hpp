// Count, mean, spread and maximum of a stream of values (Welford's method).
#pragma once

#include <cstdint>

namespace vxf {

struct RunningStat {
  std::uint64_t count = 0;
  double mean = 0.0;
  double m2 = 0.0;  // sum of squared deviations from the mean
  double max = 0.0;

  void add(double value) noexcept;
};

}  // namespace vxf
