// Tick-to-tick torque trend with a bounded one-tick prediction.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "irsdk/snapshot.hpp"
#include "irsdk/var_ref.hpp"

namespace vxf {

inline constexpr double kDefaultTickPeriodMs = 16.666666666666668;
inline constexpr double kPredictionStepBound = 0.05;

using RatioArray = std::array<double, kMaxSubSamples>;

struct TrendFilter {
  bool has_tick = false;
  std::uint32_t tick = 0;
  double tick_ms = 0.0;
  std::optional<double> trend;      // only across consecutive ticks
  std::optional<double> predicted;  // next tick's newest ratio
  double period_ms = 0.0;
  RatioArray samples{};    // oldest first; the newest is always the last entry
  RatioArray residuals{};  // each sample minus its three-point mean
  double last = 0.0;
  double sum_xy = 0.0;
  double sum_xx = 0.0;
  // The four prediction counters.
  std::uint64_t checked = 0;
  std::uint64_t clamped = 0;
  double miss_sum = 0.0;
  double step_sum = 0.0;
  // The loop's output mode the counters belong to, and what the loop fed in
  // and got out during its current turn.
  std::uint8_t mode = 0;
  std::optional<double> turn_input;
  std::optional<double> turn_output;
};

// clamp(sum_xy / sum_xx, 0, 1), or 0 while sum_xx is negligible.
double trend_confidence(const TrendFilter& filter) noexcept;

// Takes in one tick. Returns 0 when a prediction was made, 1 otherwise.
std::uint8_t update_trend(TrendFilter& filter, const TelemetrySnapshot& snapshot, double tick_ms,
                          double max_force_nm) noexcept;

// Clears checked, clamped, miss_sum and step_sum.
void clear_prediction_counters(TrendFilter& filter) noexcept;

// Takes a new output mode; the prediction counters restart when it differs.
void set_trend_mode(TrendFilter& filter, std::uint8_t mode) noexcept;

}  // namespace vxf
