// Small helpers for the learned histograms.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "numeric/numeric.hpp"

namespace vxf {

// Bin of a scaled value: truncated, negative and NaN to 0, at most the last bin.
inline std::size_t bin_index(double scaled, std::size_t bins) noexcept {
  const std::uint64_t index = saturate_cast<std::uint64_t>(scaled);
  return static_cast<std::size_t>(std::min<std::uint64_t>(index, bins - 1));
}

// The first bin at which the running sum reaches half the count.
template <std::size_t N>
std::size_t median_bin(const std::array<double, N>& bins, double count) noexcept {
  const double half = count / 2.0;
  double sum = 0.0;
  for (std::size_t i = 0; i < N; ++i) {
    sum += bins[i];
    if (sum >= half) {
      return i;
    }
  }
  return N - 1;
}

// Weight of one step of a first-order average over a tick of `dt_ms`,
// the step bounded to 0..100 ms.
inline double smoothing_factor(double dt_ms, double tau_ms) noexcept {
  return 1.0 - std::exp(-std::min(std::max(dt_ms, 0.0), 100.0) / tau_ms);
}

}  // namespace vxf
