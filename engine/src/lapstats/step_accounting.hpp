// Accounting of one 360 Hz output step into the lap in progress.
#pragma once

#include <cstdint>
#include <optional>

#include "lapstats/lap_stats.hpp"

namespace vxf {

inline constexpr double kLimitLevel = 0.99;
inline constexpr double kKneeLevel = 0.75;

struct OutputStep {
  double y = 0.0;          // output fraction before the final multiplication by cap
  double level = 0.0;      // output level before shaping
  double threshold = 0.0;  // strength threshold
  double input = 0.0;      // input ratio x
  double max_force_nm = 0.0;
  double cap = 0.0;
  double tick_period_ms = 0.0;
  std::optional<std::uint64_t> lap_bin;
};

// What the engine adds to its own totals besides the lap's counters.
struct StepTotals {
  bool over = false;      // |level| reached the threshold
  bool unscaled = false;  // |input| exceeded the cap
};

StepTotals account_output_step(LapStats& lap, const OutputStep& step) noexcept;

}  // namespace vxf
