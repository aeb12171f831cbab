/*
 * Converts the system performance counter to milliseconds. The process clock is a function-local
 * static, so the counter's frequency is read once, on the first call.
 */
#include "vx_force/shared/now_ms.hpp"

namespace tolvek::vx {

namespace {

const MillisecondClock& process_clock() {
  static const MillisecondClock clock(system_performance_counter());
  return clock;
}

}  // namespace

double ticks_per_ms_of(std::optional<std::int64_t> frequency) noexcept {
  std::int64_t per_second = frequency.value_or(0);
  // A missing, zero, one or negative frequency becomes 1 count per second, so now_ms never divides
  // by zero.
  if (per_second < 2) per_second = 1;
  return static_cast<double>(per_second) / 1000.0;
}

MillisecondClock::MillisecondClock(const PerformanceCounter& counter)
    : counter_(counter), ticks_per_ms_(ticks_per_ms_of(counter.frequency())) {}

double MillisecondClock::now_ms() const noexcept {
  return static_cast<double>(counter_.count().value_or(0)) / ticks_per_ms_;
}

double now_ms() noexcept { return process_clock().now_ms(); }

double qpc_ticks_per_ms() noexcept { return process_clock().ticks_per_ms(); }

}  // namespace tolvek::vx
