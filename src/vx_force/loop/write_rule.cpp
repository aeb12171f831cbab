/*
 * Turns the loop's output into the wheel's integer magnitude and decides from the last write
 * whether a new one is due. It also keeps a writes-per-second figure over windows of at least one
 * second.
 */
#include "vx_force/loop/write_rule.hpp"

#include <algorithm>
#include <cmath>

namespace tolvek::vx {

namespace {
constexpr double kMagnitudeScale = 10000.0;
}  // namespace

std::int32_t magnitude_of(double output) noexcept {
  if (!std::isfinite(output)) return 0;
  // For example, 0.5 gives 5000 and -1.7 gives -10000, while 0.00004 rounds to 0.
  return static_cast<std::int32_t>(std::round(std::clamp(output, -1.0, 1.0) * kMagnitudeScale));
}

bool WriteRule::due(std::int32_t magnitude, double now_ms) const noexcept {
  if (!written_once_) return true;
  if (last_magnitude_ != 0 && magnitude == 0) return true;
  const double since = now_ms - last_write_ms_;
  if (since >= kRefreshMs) return true;
  return magnitude != last_magnitude_ && since >= kChangeSpacingMs;
}

void WriteRule::wrote(std::int32_t magnitude, double now_ms) noexcept {
  written_once_ = true;
  last_magnitude_ = magnitude;
  last_write_ms_ = now_ms;
}

void count_write(vxf::FeedStats& feed, double now_ms) noexcept {
  if (!feed.write_window_start) feed.write_window_start = now_ms;
  const std::uint64_t before = feed.write_window_count;
  ++feed.write_window_count;
  const double span = now_ms - *feed.write_window_start;
  if (span >= 1000.0) {
    // The rate counts the writes made before this one over the span, so 500 of them over 1000 ms
    // give 500 per second; this write then opens the next window with a count of 1.
    feed.writes_per_s = static_cast<double>(before) * 1000.0 / span;
    feed.write_window_start = now_ms;
    feed.write_window_count = 1;
  }
}

void clear_write_figures(vxf::FeedStats& feed) noexcept {
  feed.write_window_start.reset();
  feed.writes_per_s.reset();
  feed.write_window_count = 0;
  feed.write = {};
}

}  // namespace tolvek::vx
