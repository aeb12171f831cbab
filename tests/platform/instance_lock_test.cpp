// Built into the Linux and the Windows tests alike.
#include "platform/instance_lock.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

namespace tolvek {
namespace {

using Outcome = InstanceLockAttempt::Outcome;

TEST(InstanceLock, OneHolderAtATimeUntilItLetsGo) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("tolvek-lock-test-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "tolvek.lock";

  auto first = take_instance_lock(file);
  ASSERT_EQ(first.outcome, Outcome::held) << first.error;
  ASSERT_NE(first.lock, nullptr);
  // Another open finds it taken, also in the same process.
  const auto second = take_instance_lock(file);
  EXPECT_EQ(second.outcome, Outcome::taken);
  EXPECT_EQ(second.lock, nullptr);
  first.lock.reset();
  EXPECT_EQ(take_instance_lock(file).outcome, Outcome::held) << "the lock was not let go";

  const auto nowhere = take_instance_lock(dir / "missing" / "tolvek.lock");
  EXPECT_EQ(nowhere.outcome, Outcome::unavailable);
  EXPECT_FALSE(nowhere.error.empty());
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

}  // namespace
}  // namespace tolvek
