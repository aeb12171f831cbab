/*
 * Folds each telemetry tick into the feed statistics. Consecutive tick numbers give an arrival
 * interval, and larger jumps count missed ticks. A stamp gives latency. The sub-samples give their
 * count, their spread, and whether the wheel torque channel agrees with the newest one.
 */
#include "stats/feed_stats.hpp"

#include <cmath>
#include <limits>

#include "numeric/numeric.hpp"

namespace vxf {
namespace {

constexpr float kMatchTolerance = 0.001F;

// Largest minus smallest of the leading sub-samples, in float; NaN entries are skipped.
float sample_spread(const SampleArray& samples, std::uint64_t n) noexcept {
  // hi and lo start at opposite extremes, so the first non-NaN entry sets both.
  float hi = std::numeric_limits<float>::lowest();
  float lo = std::numeric_limits<float>::max();
  for (std::uint64_t i = 0; i < n; ++i) {
    const float v = samples[i];
    if (std::isnan(v)) {
      continue;
    }
    hi = v > hi ? v : hi;
    lo = v < lo ? v : lo;
  }
  return hi - lo;
}

}  // namespace

std::uint64_t record_feed_stats(FeedStats& r, const TelemetrySnapshot& s, double now_ms,
                                std::optional<double> stamp_ms) noexcept {
  const double arrival = stamp_ms ? *stamp_ms : now_ms;
  const auto tick = static_cast<std::int32_t>(s.tick_count);
  if (r.seen) {
    // Computed in 64 bits so the difference cannot overflow. Ticks 10 then 13 add 2 missed, while
    // a repeated or earlier tick only moves the reference.
    const std::int64_t step = static_cast<std::int64_t>(tick) - static_cast<std::int64_t>(r.last_tick);
    if (step == 1) {
      const double interval = arrival - r.last_tick_ms;
      if (std::isfinite(interval)) {
        r.interval.add(interval);
      }
    } else if (step > 1) {
      r.missed = saturating_add(r.missed, static_cast<std::uint64_t>(step - 1));
    }
  }
  r.seen = true;
  r.last_tick = tick;
  r.last_tick_ms = arrival;
  saturating_increment(r.ticks);

  if (stamp_ms) {
    const double age = now_ms - *stamp_ms;
    // A stamp later than now counts as zero latency.
    const double latency = age > 0.0 ? age : 0.0;  // NaN gives 0 too
    if (latency != std::numeric_limits<double>::infinity()) {
      r.latency.add(latency);
    }
  }

  r.samples.add(static_cast<double>(s.torque_count));

  if (s.torque_count > 0) {
    const std::uint64_t n = s.torque_count < kMaxSubSamples ? s.torque_count : kMaxSubSamples;
    const float spread = sample_spread(s.torque_samples, n);
    if (std::isfinite(spread)) {
      r.spread.add(static_cast<double>(spread));
    }
    if (s.wheel_torque.present != 0) {
      saturating_increment(r.compared);
      if (std::fabs(s.wheel_torque.value - s.torque_samples[n - 1]) <= kMatchTolerance) {
        saturating_increment(r.matches);
      }
    }
  }
  return s.torque_count;
}

}  // namespace vxf
