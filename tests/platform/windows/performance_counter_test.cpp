/*
 * Checks that the system performance counter reports a frequency above 1000 per second and that
 * its count rises across a 2 ms sleep, then prints that frequency for reference.
 */
#include "platform/performance_counter.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>

namespace tolvek {
namespace {

TEST(WindowsPerformanceCounter, CountsForward) {
  const auto& counter = system_performance_counter();
  ASSERT_TRUE(counter.frequency().has_value());
  EXPECT_GT(*counter.frequency(), 1000);
  const auto first = counter.count();
  ::Sleep(2);
  const auto second = counter.count();
  ASSERT_TRUE(first && second);
  EXPECT_LT(*first, *second);
  std::printf("[figures] performance counter: %lld per second\n",
              static_cast<long long>(*counter.frequency()));
}

}  // namespace
}  // namespace tolvek
