/*
 * Checks stop_vx_force, which sets the shared stop latch and, while the loop still marks itself
 * active, polls every 5 ms for at most 300 ms. A SteppingClock makes the polls countable without
 * real waiting, and a last test uses a real thread on the steady clock.
 */
#include "vx_force/shared/stop_vx_force.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

namespace tolvek::vx {
namespace {

using std::chrono::milliseconds;

// Time moves only when the code sleeps; `on_sleep` plays the loop thread.
class SteppingClock final : public LoopClock {
 public:
  Instant now() override { return now_; }
  // Advancing time by exactly the pause lets the tests count polls and total wait; on_sleep gets
  // the number of sleeps so far.
  void sleep_for(milliseconds pause) override {
    sleeps.push_back(pause);
    now_ += pause;
    if (on_sleep) on_sleep(sleeps.size());
  }
  milliseconds elapsed() const { return std::chrono::duration_cast<milliseconds>(now_ - Instant{}); }

  std::vector<milliseconds> sleeps;
  std::function<void(std::size_t)> on_sleep;

 private:
  Instant now_{};
};

TEST(StopVxForce, WithNoLoopItSetsTheLatchAndReturnsAtOnce) {
  VxShared shared;
  SteppingClock clock;
  stop_vx_force(shared, clock);
  EXPECT_TRUE(shared.stop.load());
  EXPECT_TRUE(clock.sleeps.empty());
}

TEST(StopVxForce, WaitsInFiveMillisecondPollsUntilTheLoopHasFinished) {
  VxShared shared;
  shared.active = true;
  SteppingClock clock;
  // The loop finishes during the third sleep, so exactly three polls are made.
  clock.on_sleep = [&](std::size_t sleeps) {
    if (sleeps == 3) shared.active = false;
  };
  stop_vx_force(shared, clock);
  EXPECT_EQ(clock.sleeps, (std::vector<milliseconds>(3, milliseconds{5})));
  EXPECT_TRUE(shared.stop.load());
}

TEST(StopVxForce, GivesUpAfterThreeHundredMillisecondsAndLeavesTheLatchSet) {
  VxShared shared;
  shared.active = true;
  SteppingClock clock;
  stop_vx_force(shared, clock);
  EXPECT_EQ(clock.elapsed(), milliseconds{300});
  // 300 ms at 5 ms per poll is 60 polls; active stays set because nothing clears it.
  EXPECT_EQ(clock.sleeps.size(), 60U);
  EXPECT_TRUE(shared.stop.load());
  EXPECT_TRUE(shared.active.load());

  // A second call neither clears nor waits longer than the first.
  SteppingClock again;
  // Because active is still set, the fresh clock also runs the full 300 ms.
  stop_vx_force(shared, again);
  EXPECT_TRUE(shared.stop.load());
  EXPECT_EQ(again.elapsed(), milliseconds{300});
}

TEST(StopVxForce, ReturnsWhenARealLoopThreadFinishes) {
  VxShared shared;
  shared.active = true;
  std::thread loop([&] {
    while (!shared.stop.load()) std::this_thread::yield();
    shared.active = false;
  });
  SteadyLoopClock clock;
  stop_vx_force(shared, clock);
  loop.join();
  EXPECT_FALSE(shared.active.load());
}

}  // namespace
}  // namespace tolvek::vx
