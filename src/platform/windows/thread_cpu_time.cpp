#include "platform/thread_cpu_time.hpp"

#include <windows.h>

#include <cstdint>

namespace tolvek {

namespace {

std::uint64_t hundred_ns(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace

double current_thread_cpu_ms() noexcept {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!::GetThreadTimes(::GetCurrentThread(), &created, &exited, &kernel, &user)) return 0.0;
  // The system counts in 100 ns units, updated at each scheduler tick.
  return static_cast<double>(hundred_ns(kernel) + hundred_ns(user)) / 10000.0;
}

}  // namespace tolvek
