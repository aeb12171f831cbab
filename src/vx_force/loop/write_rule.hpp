// When the force loop sends a new force to the wheel: the first value and a
// fall to zero at once, a change once 2.5 ms have passed since the last
// write, and an unchanged value again every 20 ms so the wheel's effect,
// which ends by itself, keeps playing.
#pragma once

#include <cstdint>
#include <optional>

#include "stats/feed_stats.hpp"

namespace tolvek::vx {

inline constexpr double kChangeSpacingMs = 2.5;
inline constexpr double kRefreshMs = 20.0;

// round(clamp(output, -1, 1) x 10000); 0 for a value that is not finite.
std::int32_t magnitude_of(double output) noexcept;

class WriteRule {
 public:
  // A wheel was just taken: its first write goes out whatever it carries.
  void forget() noexcept { written_once_ = false; }

  bool due(std::int32_t magnitude, double now_ms) const noexcept;
  void wrote(std::int32_t magnitude, double now_ms) noexcept;

 private:
  bool written_once_ = false;
  std::int32_t last_magnitude_ = 0;
  double last_write_ms_ = 0.0;
};

// Counts one write in the writes-per-second window kept in `feed`.
void count_write(vxf::FeedStats& feed, double now_ms) noexcept;

// Forgets the write figures (the output mode changed, so they no longer compare).
void clear_write_figures(vxf::FeedStats& feed) noexcept;

}  // namespace tolvek::vx
