/*
 * Sleepers advance virtual time under one mutex. One that would pass the limit parks until
 * run_until raises the limit or release_all frees it.
 */
#include "support/clock/stepped_clock.hpp"

namespace vxtest {

SteppedClock::SteppedClock(double start_ms, double limit_ms) : now_ms_(start_ms), limit_ms_(limit_ms) {}

double SteppedClock::now_ms() {
  std::lock_guard hold(mutex_);
  return now_ms_;
}

void SteppedClock::sleep_ms(double duration_ms) {
  std::unique_lock hold(mutex_);
  // A zero or negative duration leaves the time as it is. For example, at now 5 with limit 8, a
  // sleep of 4 targets 9 and parks until the limit reaches 9.
  const double target = now_ms_ + (duration_ms > 0.0 ? duration_ms : 0.0);
  if (target > limit_ms_ && !released_) {
    ++parked_;
    parked_against_ = limit_ms_;
    changed_.notify_all();
    changed_.wait(hold, [&] { return target <= limit_ms_ || released_; });
    --parked_;
  }
  if (target > now_ms_) now_ms_ = target;
}

void SteppedClock::run_until(double limit_ms) {
  {
    std::lock_guard hold(mutex_);
    limit_ms_ = limit_ms;
  }
  changed_.notify_all();
}

void SteppedClock::wait_parked() {
  std::unique_lock hold(mutex_);
  // Requiring parked_against_ to match the current limit ignores a sleeper left over from an
  // earlier limit.
  changed_.wait(hold, [&] { return parked_ > 0 && parked_against_ == limit_ms_; });
}

void SteppedClock::release_all() {
  {
    std::lock_guard hold(mutex_);
    released_ = true;
  }
  changed_.notify_all();
}

}  // namespace vxtest
