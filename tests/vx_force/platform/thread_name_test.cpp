/*
 * Names a throwaway thread with name_current_thread and reads the name back through
 * pthread_getname_np, checking that a name over the system's 15-character limit is truncated, not
 * rejected.
 */
#include "platform/thread_name.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <array>
#include <string>
#include <thread>

namespace tolvek {
namespace {

std::string named(const std::string& name) {
  std::string seen;
  std::thread([&] {
    name_current_thread(name);
    std::array<char, 64> buffer{};
    pthread_getname_np(pthread_self(), buffer.data(), buffer.size());
    seen = buffer.data();
  }).join();
  return seen;
}

TEST(ThreadName, ANameTooLongForTheSystemIsCutNotDropped) {
  EXPECT_EQ(named("vx-force-stamps"), "vx-force-stamps");
  // Seventeen characters keep only the first fifteen.
  EXPECT_EQ(named("vx-force-watchdog"), "vx-force-watchd");
}

}  // namespace
}  // namespace tolvek
