// The system's high-resolution monotonic counter, the source of the
// force-feedback runtime's millisecond clock.
#pragma once

#include <cstdint>
#include <optional>

namespace tolvek {

class PerformanceCounter {
 public:
  virtual ~PerformanceCounter() = default;
  // Counts per second; empty when the system cannot tell.
  virtual std::optional<std::int64_t> frequency() const = 0;
  // The current count; empty when the system cannot read it.
  virtual std::optional<std::int64_t> count() const = 0;
};

// The back-end's counter; lives for the whole process.
const PerformanceCounter& system_performance_counter();

}  // namespace tolvek
