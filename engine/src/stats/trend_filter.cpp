/*
 * Tracks how the newest torque ratio moves from tick to tick and predicts the next one.
 * update_trend turns sub-samples into ratios and, on a consecutive tick, scores the pending
 * prediction. It then folds the old trend and the new step into decayed sums whose quotient is the
 * confidence, and predicts newest plus trend times confidence, bounded by kPredictionStepBound. A
 * gap in tick numbers drops both trend and prediction.
 */
#include "stats/trend_filter.hpp"

#include <cmath>

#include "numeric/numeric.hpp"

namespace vxf {
namespace {

constexpr double kSumDecay = 0.98;
constexpr double kNegligibleSumXx = 1e-9;

double finite_or_zero(double value) noexcept { return std::isfinite(value) ? value : 0.0; }

// The tick's six sub-samples as ratios, the newest last; a short array repeats its oldest entry.
RatioArray sample_ratios(const TelemetrySnapshot& s, std::uint64_t n, double max_force_nm) noexcept {
  RatioArray ratios{};
  if (n == 0) {
    const double torque = s.wheel_torque.present != 0 ? static_cast<double>(s.wheel_torque.value) : 0.0;
    ratios.fill(finite_or_zero(torque / max_force_nm));
    return ratios;
  }
  for (std::uint64_t j = 0; j < kMaxSubSamples; ++j) {
    // Pads the front with the oldest sample: with n = 4, j = 0..5 reads entries 0, 0, 0, 1, 2, 3,
    // so the newest always sits last.
    const std::uint64_t source = n + j >= kMaxSubSamples ? n + j - kMaxSubSamples : 0;
    ratios[j] = finite_or_zero(static_cast<double>(s.torque_samples[source]) / max_force_nm);
  }
  return ratios;
}

RatioArray residuals_about_mean(const RatioArray& x, double before_first) noexcept {
  RatioArray residuals{};
  const double after_last = 2.0 * x[5] - x[4];
  for (std::uint64_t j = 0; j < kMaxSubSamples; ++j) {
    const double previous = j == 0 ? before_first : x[j - 1];
    const double next = j + 1 == kMaxSubSamples ? after_last : x[j + 1];
    residuals[j] = x[j] - (previous + x[j] + next) / 3.0;
  }
  return residuals;
}

}  // namespace

double trend_confidence(const TrendFilter& filter) noexcept {
  // Written negated so a NaN sum also gives zero confidence.
  if (!(filter.sum_xx > kNegligibleSumXx)) {
    return 0.0;
  }
  const double confidence = filter.sum_xy / filter.sum_xx;
  return std::isnan(confidence) ? 0.0 : clamp(confidence, 0.0, 1.0);
}

std::uint8_t update_trend(TrendFilter& f, const TelemetrySnapshot& s, double tick_ms,
                          double max_force_nm) noexcept {
  // The same tick at the same time was already taken in; nothing changes.
  if (f.has_tick && f.tick_ms == tick_ms && f.tick == s.tick_count) {
    return 1;
  }
  const std::uint64_t n = s.torque_count < kMaxSubSamples ? s.torque_count : kMaxSubSamples;
  const RatioArray x = sample_ratios(s, n, max_force_nm);
  const double newest = x[5];
  const bool consecutive = f.has_tick && s.tick_count == static_cast<std::uint32_t>(f.tick + 1U);

  if (consecutive) {
    const double step = newest - f.last;
    if (f.predicted) {
      saturating_increment(f.checked);
      f.miss_sum += std::fabs(*f.predicted - newest);
      f.step_sum += std::fabs(step);
      f.predicted.reset();
    }
    if (f.trend) {
      // A previous trend of 0.02 and a step of 0.01 add 0.0002 and 0.0004, so from empty sums the
      // confidence becomes 0.5.
      f.sum_xy = kSumDecay * f.sum_xy + *f.trend * step;
      f.sum_xx = kSumDecay * f.sum_xx + *f.trend * *f.trend;
    }
    f.trend = step;
  } else {
    f.trend.reset();
    f.predicted.reset();
  }

  if (n >= 1) {
    // Before the first sample: the previous tick's newest, or a backward extrapolation.
    f.residuals = residuals_about_mean(x, consecutive ? f.last : 2.0 * x[0] - x[1]);
  } else {
    f.residuals.fill(0.0);
  }

  f.has_tick = true;
  f.tick = s.tick_count;
  f.tick_ms = tick_ms;
  // A non-finite or non-positive tick rate falls back to the default period.
  f.period_ms = std::isfinite(s.tick_rate) && s.tick_rate > 0.0 ? 1000.0 / s.tick_rate : kDefaultTickPeriodMs;
  f.samples = x;
  f.last = newest;

  if (!consecutive) {
    return 1;
  }
  const double step = *f.trend * trend_confidence(f);
  // A trend of 0.1 at full confidence is cut to 0.05 and counted as clamped.
  const double bounded = clamp(step, -kPredictionStepBound, kPredictionStepBound);
  f.predicted = newest + bounded;
  if (bounded != step) {
    saturating_increment(f.clamped);
  }
  return 0;
}

void clear_prediction_counters(TrendFilter& filter) noexcept {
  filter.checked = 0;
  filter.clamped = 0;
  filter.miss_sum = 0.0;
  filter.step_sum = 0.0;
}

void set_trend_mode(TrendFilter& filter, std::uint8_t mode) noexcept {
  if (filter.mode != mode) {
    clear_prediction_counters(filter);
    filter.mode = mode;
  }
}

}  // namespace vxf
