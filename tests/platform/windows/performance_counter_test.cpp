#include "platform/performance_counter.hpp"

#include <gtest/gtest.h>

namespace tolvek {
namespace {

TEST(WindowsPerformanceCounter, CountsForward) {
  const auto& counter = system_performance_counter();
  const auto first = counter.count();
  const auto second = counter.count();
  if (!first || !second) GTEST_SKIP() << "no counter yet";
  EXPECT_LE(*first, *second);
}

}  // namespace
}  // namespace tolvek
