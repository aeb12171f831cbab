// The force-feedback runtime's clock: milliseconds of the system's
// monotonic counter, as a 64-bit real. Every timing of the runtime uses it.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/performance_counter.hpp"

namespace tolvek::vx {

// Counts per millisecond of a counter with `frequency` counts per second;
// an unknown frequency or one below 2 counts as 1 per second.
double ticks_per_ms_of(std::optional<std::int64_t> frequency) noexcept;

// Milliseconds of one counter, its divisor worked out once when made.
class MillisecondClock {
 public:
  explicit MillisecondClock(const PerformanceCounter& counter);

  // The counter divided by the divisor; an unreadable counter reads as 0.
  double now_ms() const noexcept;
  double ticks_per_ms() const noexcept { return ticks_per_ms_; }

 private:
  const PerformanceCounter& counter_;
  double ticks_per_ms_;
};

// The process's clock on the system's counter; its divisor is computed on
// first use, once, from whichever thread comes first.
double now_ms() noexcept;
double qpc_ticks_per_ms() noexcept;

}  // namespace tolvek::vx
