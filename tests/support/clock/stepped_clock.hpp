// A clock for the force runtime's threads that moves only as far as a test
// lets it: a sleep advances the time by its length, and a sleep that would
// pass the limit waits until the test raises it. Threads thus run through
// virtual milliseconds at full speed and stop at a known time.
#pragma once

#include <condition_variable>
#include <mutex>

#include "vx_force/timing/force_clock.hpp"

namespace vxtest {

class SteppedClock final : public tolvek::vx::ForceClock {
 public:
  explicit SteppedClock(double start_ms = 0.0, double limit_ms = 0.0);

  double now_ms() override;
  void sleep_ms(double duration_ms) override;

  // Lets sleepers run until the time reaches `limit_ms`.
  void run_until(double limit_ms);
  // Waits until a sleeper is held at the limit: everything before it ran.
  void wait_parked();
  // Lets every sleeper go for good (before joining the threads).
  void release_all();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  double now_ms_;
  double limit_ms_;
  int parked_ = 0;
  double parked_against_ = -1.0;  // the limit the last sleeper parked at
  bool released_ = false;
};

// A clock that stands still unless a test moves it; sleeps only move it.
class ManualClock final : public tolvek::vx::ForceClock {
 public:
  explicit ManualClock(double start_ms = 0.0) : now_ms_(start_ms) {}
  double now_ms() override { return now_ms_; }
  void sleep_ms(double duration_ms) override {
    slept_ms_ += duration_ms;
    ++sleeps_;
    if (duration_ms > 0.0) now_ms_ += duration_ms;
  }
  void set(double now_ms) { now_ms_ = now_ms; }
  double slept_ms() const { return slept_ms_; }
  int sleeps() const { return sleeps_; }

 private:
  double now_ms_;
  double slept_ms_ = 0.0;
  int sleeps_ = 0;
};

}  // namespace vxtest
