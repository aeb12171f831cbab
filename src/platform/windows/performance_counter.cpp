#include "platform/performance_counter.hpp"

#include <windows.h>

namespace tolvek {

namespace {

class QueryPerformanceCounterSource final : public PerformanceCounter {
 public:
  std::optional<std::int64_t> frequency() const override {
    LARGE_INTEGER value{};
    if (!::QueryPerformanceFrequency(&value) || value.QuadPart <= 0) return std::nullopt;
    return value.QuadPart;
  }
  std::optional<std::int64_t> count() const override {
    LARGE_INTEGER value{};
    if (!::QueryPerformanceCounter(&value)) return std::nullopt;
    return value.QuadPart;
  }
};

}  // namespace

const PerformanceCounter& system_performance_counter() {
  // Never destroyed: runtime threads may read the clock while the process exits.
  static const auto* counter = new QueryPerformanceCounterSource;
  return *counter;
}

}  // namespace tolvek
