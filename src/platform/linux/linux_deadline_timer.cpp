#include <time.h>

#include <cerrno>
#include <cmath>

#include "platform/deadline_timer.hpp"

namespace tolvek {

namespace {

// The runtime's milliseconds are those of CLOCK_MONOTONIC (the performance
// counter of this back-end), so a deadline maps straight onto that clock.
class MonotonicDeadlineTimer final : public DeadlineTimer {
 public:
  bool sleep_until(double deadline_ms) override {
    timespec now{};
    if (::clock_gettime(CLOCK_MONOTONIC, &now) != 0) return false;
    const double now_ms = static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
    double target_ms = deadline_ms;
    if (!(target_ms <= now_ms + kLongestWaitMs)) target_ms = now_ms + kLongestWaitMs;  // also NaN
    if (target_ms <= now_ms) return true;
    const double whole_s = std::floor(target_ms / 1000.0);
    timespec due{static_cast<time_t>(whole_s), static_cast<long>((target_ms - whole_s * 1000.0) * 1e6)};
    if (due.tv_nsec >= 1'000'000'000L) due.tv_nsec = 999'999'999L;
    for (;;) {
      const int failure = ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
      if (failure == 0) return true;
      if (failure != EINTR) return false;
    }
  }
};

}  // namespace

std::unique_ptr<DeadlineTimer> make_deadline_timer() { return std::make_unique<MonotonicDeadlineTimer>(); }

}  // namespace tolvek
