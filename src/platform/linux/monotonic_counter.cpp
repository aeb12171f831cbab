#include <time.h>

#include "platform/performance_counter.hpp"

namespace tolvek {

namespace {

// CLOCK_MONOTONIC in nanoseconds: never steps back, unaffected by clock changes.
class MonotonicCounter final : public PerformanceCounter {
 public:
  std::optional<std::int64_t> frequency() const override { return 1'000'000'000; }

  std::optional<std::int64_t> count() const override {
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return std::nullopt;
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
  }
};

}  // namespace

const PerformanceCounter& system_performance_counter() {
  // Never destroyed: runtime threads may read the clock while the process exits.
  static const auto* counter = new MonotonicCounter;
  return *counter;
}

}  // namespace tolvek
