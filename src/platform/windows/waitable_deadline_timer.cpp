#include <windows.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/deadline_timer.hpp"
#include "platform/windows/unique_handle.hpp"

// Windows 10 1803 and later; the toolchain's headers lack it. Documented value.
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace tolvek {

namespace {

// Milliseconds of the performance counter, as the runtime's clock counts
// them; NaN when the counter cannot be read.
double counter_now_ms() {
  LARGE_INTEGER frequency{}, count{};
  if (!::QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0 ||
      !::QueryPerformanceCounter(&count)) {
    return std::nan("");
  }
  return static_cast<double>(count.QuadPart) / (static_cast<double>(frequency.QuadPart) / 1000.0);
}

// The deadline is a time of the performance counter; the timer is armed
// with the time left until it, relative, so that a change of the wall clock
// (which an absolute due time follows) cannot move the wake.
class WaitableDeadlineTimer final : public DeadlineTimer {
 public:
  explicit WaitableDeadlineTimer(UniqueHandle timer) : timer_(std::move(timer)) {}

  bool sleep_until(double deadline_ms) override {
    const double now = counter_now_ms();
    if (std::isnan(now)) return false;
    double remaining = deadline_ms - now;
    if (remaining <= 0.0) return true;
    if (!(remaining <= kLongestWaitMs)) remaining = kLongestWaitMs;  // also NaN
    // 100 ns units; negative means relative. At least one unit, so a
    // deadline a hair away still waits rather than arming nothing.
    LARGE_INTEGER due{};
    due.QuadPart = -std::max<LONGLONG>(static_cast<LONGLONG>(std::trunc(remaining * 10000.0)), 1);
    if (!::SetWaitableTimer(timer_.get(), &due, 0, nullptr, nullptr, FALSE)) return false;
    // A wait that fails at once must not make the caller spin: it then sleeps plainly.
    return ::WaitForSingleObject(timer_.get(), static_cast<DWORD>(kLongestWaitMs)) != WAIT_FAILED;
  }

 private:
  UniqueHandle timer_;
};

}  // namespace

std::unique_ptr<DeadlineTimer> make_deadline_timer() {
  // Systems before the high-resolution flag refuse it. An ordinary timer
  // would wake no finer than the plain sleep the loop then uses, so there
  // is no timer at all.
  UniqueHandle timer(
      ::CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS));
  if (!timer.valid()) return nullptr;
  return std::make_unique<WaitableDeadlineTimer>(std::move(timer));
}

}  // namespace tolvek
