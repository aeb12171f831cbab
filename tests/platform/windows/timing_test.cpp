// The force loop's clock and timer. Wine says nothing about Windows'
// real-time behaviour: figures are printed, only order is asserted.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/deadline_timer.hpp"
#include "platform/performance_counter.hpp"
#include "platform/thread_cpu_time.hpp"

namespace tolvek {
namespace {

double counter_ms() {
  const auto& counter = system_performance_counter();
  return static_cast<double>(*counter.count()) / (static_cast<double>(*counter.frequency()) / 1000.0);
}

TEST(WindowsTiming, TheTimerSleepsToDeadlinesOnTheCountersClock) {
  auto timer = make_deadline_timer();
  ASSERT_NE(timer, nullptr) << "the high-resolution waitable timer is there";

  // A passed deadline, or NaN, returns at once; a far one at most after the longest wait.
  EXPECT_TRUE(timer->sleep_until(counter_ms() - 5.0));
  const double before_far = counter_ms();
  EXPECT_TRUE(timer->sleep_until(before_far + 10'000.0));
  const double far_slept = counter_ms() - before_far;
  EXPECT_LT(far_slept, 5'000.0) << "a far deadline is slept towards in steps";

  // The loop's 1 ms grid: each wake is reported against its deadline.
  std::vector<double> lateness;
  double deadline = counter_ms();
  for (int turn = 0; turn < 200; ++turn) {
    deadline += 1.0;
    ASSERT_TRUE(timer->sleep_until(deadline));
    lateness.push_back(counter_ms() - deadline);
  }
  std::sort(lateness.begin(), lateness.end());
  const auto at = [&](double share) {
    return lateness[static_cast<std::size_t>(share * (lateness.size() - 1))];
  };
  std::printf(
      "[figures] 1 ms grid, 200 turns: lateness min %.3f median %.3f p99 %.3f max %.3f ms; one "
      "longest wait %.1f ms\n",
      lateness.front(), at(0.5), at(0.99), lateness.back(), far_slept);
  EXPECT_GT(counter_ms(), deadline - 1.0) << "the sleeps moved time on";
}

TEST(WindowsTiming, TheThreadsCpuTimeGrowsWithWork) {
  const double start = current_thread_cpu_ms();
  volatile double sink = 0.0;
  const double until = counter_ms() + 100.0;
  while (counter_ms() < until) sink = sink + 1.0;
  const double used = current_thread_cpu_ms() - start;
  EXPECT_GT(used, 0.0);
  std::printf("[figures] 100 ms of work counted as %.1f ms of thread CPU\n", used);
}

}  // namespace
}  // namespace tolvek
