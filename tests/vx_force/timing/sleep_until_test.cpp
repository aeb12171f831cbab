/*
 * Checks sleep_until, which waits for a deadline on a clock through a DeadlineTimer when one is
 * given, falling back to a plain sleep on the clock.
 */
#include "vx_force/timing/sleep_until.hpp"

#include <gtest/gtest.h>

#include "platform/deadline_timer.hpp"
#include "support/clock/stepped_clock.hpp"
#include "vx_force/timing/system_force_clock.hpp"

namespace tolvek::vx {
namespace {

class ScriptedTimer final : public DeadlineTimer {
 public:
  explicit ScriptedTimer(bool arms) : arms_(arms) {}
  bool sleep_until(double deadline_ms) override {
    ++calls;
    last_deadline_ms = deadline_ms;
    return arms_;
  }
  int calls = 0;
  double last_deadline_ms = 0.0;

 private:
  bool arms_;
};

TEST(SleepUntil, UsesTheTimerAndFallsBackToAPlainSleepNeverASpin) {
  struct Case {
    const char* name;
    std::optional<bool> timer_arms;  // absent: no timer
    double deadline_ms;
    int timer_calls;
    double slept_ms;
  };
  // With the clock at 100 ms: an arming timer is used alone; a refusing timer is followed by a 1
  // ms sleep to the deadline; without a timer the sleep is capped at 50 ms; a passed deadline
  // calls nothing.
  for (const Case& c :
       {Case{"timer", true, 101.0, 1, 0.0}, Case{"timer refuses", false, 101.0, 1, 1.0},
        Case{"no timer", std::nullopt, 100.5, 0, 0.5}, Case{"far deadline", std::nullopt, 1000.0, 0, 50.0},
        Case{"deadline passed", true, 99.0, 0, 0.0}}) {
    vxtest::ManualClock clock(100.0);
    std::optional<ScriptedTimer> timer;
    if (c.timer_arms) timer.emplace(*c.timer_arms);
    sleep_until(clock, timer ? &*timer : nullptr, c.deadline_ms);
    EXPECT_EQ(timer ? timer->calls : 0, c.timer_calls) << c.name;
    EXPECT_EQ(clock.slept_ms(), c.slept_ms) << c.name;
  }
}

// The real timer's deadlines are read on SystemForceClock, so a 2 ms wait ends at or after that
// clock's deadline.
TEST(SleepUntil, TheSystemTimerSleepsOnTheRuntimeClock) {
  SystemForceClock clock;
  auto timer = make_deadline_timer();
  ASSERT_NE(timer, nullptr);
  const double deadline = clock.now_ms() + 2.0;
  EXPECT_TRUE(timer->sleep_until(deadline));
  EXPECT_GE(clock.now_ms(), deadline) << "the timer and the clock share one time base";
  EXPECT_TRUE(timer->sleep_until(clock.now_ms() - 5.0)) << "a passed deadline returns at once";
}

}  // namespace
}  // namespace tolvek::vx
