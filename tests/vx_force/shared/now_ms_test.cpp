/*
 * Checks how the millisecond clock derives from a performance counter: ticks_per_ms_of turns a
 * frequency into ticks per millisecond, MillisecondClock divides a count by it, and the
 * process-wide now_ms must advance.
 */
#include "vx_force/shared/now_ms.hpp"

#include <gtest/gtest.h>

namespace tolvek::vx {
namespace {

// Returns a fixed frequency and count, either of which can be absent.
class FixedCounter final : public PerformanceCounter {
 public:
  FixedCounter(std::optional<std::int64_t> frequency, std::optional<std::int64_t> count)
      : frequency_(frequency), count_(count) {}
  std::optional<std::int64_t> frequency() const override { return frequency_; }
  std::optional<std::int64_t> count() const override { return count_; }

 private:
  std::optional<std::int64_t> frequency_;
  std::optional<std::int64_t> count_;
};

TEST(NowMs, DivisorFollowsTheFrequencyAndNeverFallsBelowOneCountPerSecond) {
  struct Case {
    std::optional<std::int64_t> frequency;
    double ticks_per_ms;
  };
  // Frequencies below 1, or absent, are taken as 1 count per second, giving 0.001 ticks per ms;
  // others are divided by 1000.
  const Case cases[] = {
      {std::nullopt, 0.001}, {0, 0.001},           {1, 0.001}, {-10, 0.001}, {2, 0.002},
      {10'000'000, 10000.0}, {1'000'000'000, 1e6},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(ticks_per_ms_of(c.frequency), c.ticks_per_ms) << c.frequency.value_or(-999);
  }
}

TEST(NowMs, DividesTheCounterByItsTicksPerMillisecond) {
  // 123456789 counts at 10000 per ms is 12345.6789 ms.
  EXPECT_DOUBLE_EQ(MillisecondClock(FixedCounter(10'000'000, 123'456'789)).now_ms(), 12345.6789);
  // A counter with no usable frequency still gives a time, not a division by 0.
  EXPECT_DOUBLE_EQ(MillisecondClock(FixedCounter(0, 7)).now_ms(), 7000.0);
  // A missing count reads as time 0.
  EXPECT_DOUBLE_EQ(MillisecondClock(FixedCounter(1'000'000'000, std::nullopt)).now_ms(), 0.0);
}

TEST(NowMs, TheProcessClockMovesForward) {
  // The process counter runs at 1e9 counts per second.
  EXPECT_DOUBLE_EQ(qpc_ticks_per_ms(), 1e6);
  const double first = now_ms();
  double later = now_ms();
  while (later == first) later = now_ms();
  EXPECT_GT(later, first);
}

}  // namespace
}  // namespace tolvek::vx
