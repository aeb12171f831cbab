#include "vx_force/wheel/force_watchdog.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/log.hpp"
#include "platform/headless/fake_wheel.hpp"
#include "platform/headless/headless_hidden_windows.hpp"
#include "support/appdata/temp_appdata.hpp"
#include "support/clock/stepped_clock.hpp"
#include "vx_force/wheel/take_wheel.hpp"

namespace tolvek::vx {
namespace {

using testing::HasSubstr;

// A force loop's view of the record: a wheel taken from the fake wheel.
class WatchdogTest : public testing::Test {
 protected:
  void SetUp() override {
    reset_log();
    wheel->attach("Wheel", ControllerKind::kDriving);
    auto window = windows.create();
    TakeResult taken = take_wheel(*shared, *wheel, *window.value());
    ASSERT_TRUE(std::holds_alternative<FfbDevice>(taken));
    device.emplace(std::move(std::get<FfbDevice>(taken)));
  }

  void beat(double ms) { shared->heartbeat_us = heartbeat_us_of(ms); }
  std::size_t stop_alls() const { return wheel->steps_named("stop_all").size(); }

  test::TempAppData appdata;
  std::shared_ptr<vxtest::SteppedClock> clock = std::make_shared<vxtest::SteppedClock>(1000.0, 1000.0);
  std::shared_ptr<FakeWheel> wheel = std::make_shared<FakeWheel>([this] { return clock->now_ms(); });
  HeadlessHiddenWindows windows;
  std::shared_ptr<VxShared> shared = std::make_shared<VxShared>();
  std::optional<FfbDevice> device;
};

TEST_F(WatchdogTest, ActsOnlyOnAHeldWheelWhoseLoopStoppedFor50Ms) {
  struct Case {
    const char* name;
    bool held;
    bool stuck;
    double now_ms;
    bool acts;
  };
  for (const Case& c :
       {Case{"exactly 50 ms", true, false, 1050.0, false}, Case{"over 50 ms", true, false, 1050.5, true},
        Case{"no wheel held", false, false, 5000.0, false},
        Case{"loop not yet answered", true, true, 5000.0, false}}) {
    beat(1000.0);
    shared->wheel_held = c.held;
    shared->stuck = c.stuck;
    const std::size_t before = stop_alls();
    EXPECT_EQ(watchdog_check(*shared, c.now_ms), c.acts) << c.name;
    EXPECT_EQ(shared->stuck.load(), c.stuck || c.acts) << c.name;
    EXPECT_EQ(stop_alls() - before, c.acts ? 1U : 0U) << c.name;
  }
}

TEST_F(WatchdogTest, StopsTheForcesWithin55MsOfAStalledHeartbeatOnce) {
  beat(1000.0);
  const CompanionStop stop = make_companion_stop();
  std::thread watchdog(force_watchdog_thread, stop, shared, clock);

  clock->run_until(1300.0);
  clock->wait_parked();
  const auto stops = wheel->steps_named("stop_all");
  ASSERT_EQ(stops.size(), 1U);
  EXPECT_GT(stops[0].time_ms, 1050.0);
  EXPECT_LE(stops[0].time_ms, 1055.0);
  EXPECT_TRUE(shared->stuck);
  EXPECT_THAT(test::read_file(appdata.log_file()), HasSubstr("ZU Viziz: loop stuck, wheel forces stopped"));

  // The loop answers: it clears `stuck` and turns again; the wheel stays quiet.
  beat(1300.0);
  shared->stuck = false;
  clock->run_until(1340.0);
  clock->wait_parked();
  EXPECT_EQ(stop_alls(), 1U);

  stop->store(true);
  clock->release_all();
  watchdog.join();
}

// Takes on one thread, looks on another, as `take_wheel` and the watchdog
// do: each take lets time move on (a slow take), refreshes the heartbeat and
// then counts the wheel as held. A wheel that counts as held always has a
// fresh heartbeat, so whatever the interleaving the watchdog never acts.
TEST_F(WatchdogTest, ATakeOnAnotherThreadIsNeverSeenAsAStall) {
  std::atomic<double> now{1000.0};
  std::atomic<bool> taking{true};
  beat(now);
  std::thread taker([&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < end) {
      for (int i = 0; i < 1000; ++i) {
        shared->wheel_held = false;
        now = now + 100.0;
        beat(now);
        shared->wheel_held = true;
      }
    }
    taking = false;
  });
  int stalls = 0;
  while (taking) {
    if (watchdog_check(*shared, now)) {
      ++stalls;
      shared->stuck = false;
    }
  }
  taker.join();
  EXPECT_EQ(stalls, 0);
}

TEST_F(WatchdogTest, StopAllIsSafeDuringAWriteAndNeverReachesAWheelLetGo) {
  wheel->block_writes();
  std::thread writer([this] { (void)device->write(5000); });
  wheel->wait_for_blocked_write();
  (*shared->device.lock())->stop_all_forces();
  EXPECT_EQ(stop_alls(), 1U);
  wheel->release_writes();
  writer.join();

  // The loop's end lets the wheel go before the record is cleared: the
  // watchdog, seeing a stale heartbeat, must not command it any more.
  device->release();
  beat(1000.0);
  EXPECT_TRUE(watchdog_check(*shared, 2000.0));
  EXPECT_EQ(stop_alls(), 1U);
}

}  // namespace
}  // namespace tolvek::vx
