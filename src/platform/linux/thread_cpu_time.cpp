/*
 * Reads the calling thread's CPU-time clock as fractional milliseconds.
 */
#include "platform/thread_cpu_time.hpp"

#include <time.h>

namespace tolvek {

double current_thread_cpu_ms() noexcept {
  timespec used{};
  if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used) != 0) return 0.0;
  // For example, 2 s and 500000 ns give 2000.5.
  return static_cast<double>(used.tv_sec) * 1000.0 + static_cast<double>(used.tv_nsec) / 1e6;
}

}  // namespace tolvek
