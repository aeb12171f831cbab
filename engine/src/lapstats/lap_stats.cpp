#include "lapstats/lap_stats.hpp"

#include <cmath>

#include "numeric/numeric.hpp"

namespace vxf {
namespace {

// The fraction arrives as a float, so the lower bound is compared as a float too: widened to double,
// -0.001f lies just below -0.001 and a car exactly at the bound would lose its bin.
constexpr float kLowestLapFraction = -0.001F;

void count_in_bin(std::array<std::uint8_t, kLapBins>& bins, std::optional<std::uint64_t> bin) noexcept {
  if (bin && *bin < kLapBins) {
    saturating_increment(bins[*bin]);
  }
}

}  // namespace

std::optional<std::uint64_t> lap_position_bin(float lap_dist_pct) noexcept {
  if (!std::isfinite(lap_dist_pct) || lap_dist_pct < kLowestLapFraction) {
    return std::nullopt;
  }
  const auto pct = static_cast<double>(lap_dist_pct);
  const double percent = std::floor((pct > 0.0 ? pct : 0.0) * 100.0);
  const auto bin = saturate_cast<std::uint64_t>(percent);
  return bin < kLapBins - 1 ? bin : kLapBins - 1;
}

void count_grip_onset(LapStats& lap, std::optional<std::uint64_t> bin) noexcept {
  count_in_bin(lap.bin_front, bin);
}

void count_rear_onset(LapStats& lap, std::optional<std::uint64_t> bin) noexcept {
  count_in_bin(lap.bin_rear, bin);
}

void count_impact(LapStats& lap, std::optional<std::uint64_t> bin) noexcept {
  saturating_increment(lap.impacts);
  count_in_bin(lap.bin_impacts, bin);
}

}  // namespace vxf
