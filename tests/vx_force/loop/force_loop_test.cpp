#include "vx_force/loop/force_loop.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "loop_rig.hpp"
#include "vx_force/wheel/force_watchdog.hpp"

namespace tolvek::vx::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// Keeps the times of regular turns between from and to, both ends included, in trace order; turns
// run at the same instant each appear, which is how catch-up turns show as repeated times.
std::vector<double> regular_wakes(const std::vector<TurnTrace>& turns, double from, double to) {
  std::vector<double> wakes;
  for (const TurnTrace& t : turns) {
    if (t.regular && t.now_ms >= from && t.now_ms <= to) wakes.push_back(t.now_ms);
  }
  return wakes;
}

// Searches again one character past each match, so overlapping matches are all counted.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The first turn at or after `at_ms`.
const TurnTrace& turn_at(const std::vector<TurnTrace>& turns, double at_ms) {
  // Linear scan that relies on the trace being in time order; throwing makes a test fail instead
  // of reading past the end when the loop stopped too early.
  for (const TurnTrace& t : turns) {
    if (t.now_ms >= at_ms) return t;
  }
  throw std::runtime_error("no turn that late");
}

// Worked trace: the 4 ms jump at t0+10 wakes the loop at t0+14, which runs the missed slots 10 to
// 14 there, five turns at t0+14, then goes on at 15 and 16. The 7 ms jump at t0+30 wakes it at
// t0+37 with no catch-up, then 38, 39, 40.
TEST(ForceLoopGrid, TurnsEveryMillisecondAndRestartsTheGridWhenFarBehind) {
  LoopRig rig;
  // With driving off the loop stays in measuring, so only 1 ms grid wakes appear and no tick
  // sub-steps mix into the trace.
  rig.shared->drive = false;
  const double t0 = rig.start();
  // 4 ms late: the missed turns are caught up at once. 7 ms late: the grid
  // starts again 1 ms after waking.
  rig.clock->at(t0 + 10, [&] { rig.clock->jump(4); });
  rig.clock->at(t0 + 30, [&] { rig.clock->jump(7); });
  rig.clock->at(t0 + 50, [&] { rig.shared->run = false; });
  // Each ordinary stop, with run cleared by a scheduled event, is expected to make run() return
  // false.
  ASSERT_FALSE(rig.run());

  EXPECT_THAT(regular_wakes(rig.turns, t0 + 1, t0 + 3), ElementsAre(t0 + 1, t0 + 2, t0 + 3));
  EXPECT_THAT(regular_wakes(rig.turns, t0 + 9, t0 + 16),
              ElementsAre(t0 + 9, t0 + 14, t0 + 14, t0 + 14, t0 + 14, t0 + 14, t0 + 15, t0 + 16));
  EXPECT_THAT(regular_wakes(rig.turns, t0 + 29, t0 + 40),
              ElementsAre(t0 + 29, t0 + 37, t0 + 38, t0 + 39, t0 + 40));
  EXPECT_EQ(rig.turns.back().state, LoopState::measuring);
}

// The 3 ms jump at t0+3000 gives exactly one late turn, and the regular interval across it is 1 +
// 3 = 4 ms; sub-step wakes, which fall between grid points, must not shorten or count in these
// figures.
TEST(ForceLoopGrid, LateTurnsAndTurnIntervalsAreMeasuredOnRegularWakesOnly) {
  LoopRig rig;
  const double t0 = rig.start();
  rig.publish_every_tick(t0 + 1);
  rig.clock->at(t0 + 3000, [&] { rig.clock->jump(3); });
  rig.clock->at(t0 + 3300, [&] { rig.shared->run = false; });
  ASSERT_FALSE(rig.run());

  // While driving the loop also wakes at the 360 Hz sub-steps of each tick;
  // those wakes keep the 1 ms grid where it was.
  std::size_t sub_steps = 0;
  for (const TurnTrace& t : rig.turns) {
    if (t.regular) {
      // Exact equality with floor holds only if t0 is a whole millisecond and no sub-step wake
      // moved the grid.
      EXPECT_EQ(t.now_ms, std::floor(t.now_ms)) << "a regular wake off the grid";
    } else {
      ++sub_steps;
    }
  }
  // Over about 3.3 s of driving there should be well over 100 sub-step wakes, showing that driving
  // adds them.
  EXPECT_GT(sub_steps, 100U);
  const auto measure = rig.status().measure;
  ASSERT_TRUE(measure);
  EXPECT_EQ(measure->late_turns, 1U);
  EXPECT_EQ(measure->turn.max, 4.0);
}

// The set-up line says whether the loop has the high-resolution timer;
// without one it sleeps plainly.
TEST(ForceLoopGrid, TheSetUpLineSaysWhetherThereIsAHighResolutionTimer) {
  // Every deadline sleep returns false; only the timer's presence matters here, since it changes
  // the logged set-up line.
  class Timer final : public DeadlineTimer {
   public:
    bool sleep_until(double) override { return false; }  // the plain sleep moves the test's clock
  };
  struct Case {
    bool timer;
    const char* logged;
  };
  // One rig with a timer factory and one without, each checked for its own "true" or "false" in
  // the set-up line.
  for (const Case& c : {Case{true, "true"}, Case{false, "false"}}) {
    LoopRig rig;
    if (c.timer) rig.services.force.make_timer = [] { return std::make_unique<Timer>(); };
    rig.clock->at(rig.start() + 5, [&] { rig.shared->run = false; });
    ASSERT_FALSE(rig.run());
    EXPECT_THAT(rig.log(),
                HasSubstr(std::string("ZU Viziz: loop every 1 ms, high-resolution timer ") + c.logged));
  }
}

// A negative recorded torque (-6) must give forces that are never positive, many of them below
// -1000, and the first write zero before any push.
TEST(ForceLoopDriving, TakesTheWheelWritesZeroFirstAndPushesWithTheRecordedTorque) {
  LoopRig rig;
  const double t0 = rig.start();
  rig.publish_every_tick(t0 + 1, TickValues{-6.0});
  rig.clock->at(t0 + 2000, [&] { rig.shared->run = false; });
  ASSERT_FALSE(rig.run());

  const auto writes = rig.writes();
  ASSERT_GT(writes.size(), 50U);
  EXPECT_EQ(writes.front().magnitude, 0);
  std::size_t pushing = 0;
  for (const FakeWheelStep& write : writes) {
    EXPECT_LE(*write.magnitude, 0) << "the force follows the torque's sign";
    if (*write.magnitude < -1000) ++pushing;
  }
  EXPECT_GT(pushing, 40U);
  // Unchanged forces are refreshed every 20 ms, changes are at least 2.5 ms apart.
  for (std::size_t i = 1; i < writes.size(); ++i) {
    const double gap = writes[i].time_ms - writes[i - 1].time_ms;
    EXPECT_LE(gap, 20.0 + 1.0);
    if (writes[i].magnitude != 0) {
      EXPECT_GE(gap, 2.5);
    }
  }
  EXPECT_THAT(rig.log(), HasSubstr("ZU Viziz: loop every 1 ms, high-resolution timer false"));
  EXPECT_THAT(rig.log(), HasSubstr("ZU Viziz: wheel taken (Fake Wheel)"));
}

// The take time is the first turn seen in driving, and the full force is read 1500 ms after it.
TEST(ForceLoopDriving, FadesInOverOneSecond) {
  LoopRig rig;
  const double t0 = rig.start();
  rig.publish_every_tick(t0 + 1, TickValues{12.0});
  rig.clock->at(t0 + 3000, [&] { rig.shared->run = false; });
  double taken_at = 0.0;
  // taken_at stays 0.0 until the first driving turn, and later driving turns leave it alone.
  rig.on_turn = [&](const TurnTrace& t) {
    if (taken_at == 0.0 && t.state == LoopState::driving) taken_at = t.now_ms;
  };
  ASSERT_FALSE(rig.run());
  ASSERT_GT(taken_at, 0.0);

  const double full = std::fabs(turn_at(rig.turns, taken_at + 1500).output);
  ASSERT_GT(full, 0.1);
  for (const TurnTrace& t : rig.turns) {
    if (t.state != LoopState::driving || t.now_ms > taken_at + 1000) continue;
    // Bound during the fade: elapsed/1000 plus 2 ms of slack, capped at 1. For example, 250 ms
    // after the take the output may be at most 0.252.
    const double fade = std::min((t.now_ms - taken_at) / 1000.0 + 0.002, 1.0);
    EXPECT_LE(std::fabs(t.output), fade + 1e-9) << "at " << t.now_ms - taken_at << " ms after the take";
  }
  // Halfway through the fade the output should be about half of full, within 15 % of full.
  EXPECT_NEAR(std::fabs(turn_at(rig.turns, taken_at + 500).output), full / 2, full * 0.15);
}

// Stopping is checked step by step against a slope formula started from the last output before
// stop_at.
TEST(ForceLoopDriving, StoppingFallsAlongTheSlopeThenLetsTheWheelGo) {
  LoopRig rig;
  const double t0 = rig.start();
  rig.publish_every_tick(t0 + 1, TickValues{18.0});
  const double stop_at = t0 + 2500;
  // Driving forbidden and the cap halved while the wheel pushes harder.
  rig.clock->at(stop_at, [&] {
    rig.shared->drive = false;
    // The cap drops to 0.5 while the torque of 18 has the output above 0.6, so stopping begins
    // above the new cap.
    rig.shared->cap_milli = 500;
  });
  rig.clock->at(t0 + 2700, [&] { rig.shared->run = false; });
  ASSERT_FALSE(rig.run());

  std::vector<TurnTrace> stopping;
  double before = 0.0;
  double before_ms = 0.0;
  for (const TurnTrace& t : rig.turns) {
    if (t.now_ms < stop_at) {
      before = t.output;
      before_ms = t.now_ms;
    }
    if (t.state == LoopState::stopping) stopping.push_back(t);
  }
  ASSERT_GT(before, 0.6);
  ASSERT_GT(stopping.size(), 10U);
  double previous = before;
  double previous_ms = before_ms;
  for (const TurnTrace& t : stopping) {
    // Worked step: with previous 0.8 and dt 1 ms the expected output is 0.8 - 0.8/40 = 0.78. Below
    // 0.5 the drop is 0.5/40 = 0.0125 per ms. A gap longer than 5 ms counts as 5.
    const double dt = std::min(t.now_ms - previous_ms, 5.0);
    const double expected = std::max(previous - std::max(0.5, previous) * dt / 40.0, 0.0);
    EXPECT_NEAR(t.output, expected, 1e-12);
    previous = t.output;
    previous_ms = t.now_ms;
  }
  EXPECT_EQ(stopping.back().output, 0.0);
  // Half a millisecond after the last stopping turn the loop must be back in measuring, with one
  // unacquire and a final zero write.
  const TurnTrace& after = turn_at(rig.turns, stopping.back().now_ms + 0.5);
  EXPECT_EQ(after.state, LoopState::measuring);
  EXPECT_EQ(rig.writes().back().magnitude, 0);
  EXPECT_FALSE(rig.shared->wheel_held);
  EXPECT_THAT(rig.log(), HasSubstr("ZU Viziz: wheel let go"));
  EXPECT_EQ(rig.wheel->steps_named("unacquire").size(), 1U);
}

// The core that drops the loop sends no cap, which reads as 0: the force
// still falls to zero in bounded time, the wheel is let go and the loop ends.
TEST(ForceLoopDriving, DroppedByTheCoreWithoutACapFromFullForceEndsWithin100ms) {
  LoopRig rig;
  const double t0 = rig.start();
  rig.publish_every_tick(t0 + 1, TickValues{40.0});
  const double stop_at = t0 + 2500;
  double before = 0.0;
  rig.on_turn = [&](const TurnTrace& t) {
    if (t.now_ms < stop_at) before = t.output;
  };
  rig.clock->at(stop_at, [&] {
    rig.shared->run = false;
    rig.shared->cap_milli = 0;
  });
  // No stop follows in this test except the cleared run flag, so the run ends once the stop has
  // finished.
  rig.run_thread();

  ASSERT_GT(before, 0.99);
  double previous = before;
  for (const TurnTrace& t : rig.turns) {
    if (t.now_ms < stop_at) continue;
    EXPECT_LE(t.output, previous) << "at " << t.now_ms - stop_at << " ms";
    EXPECT_GE(t.output, 0.0);
    previous = t.output;
  }
  EXPECT_EQ(rig.turns.back().output, 0.0);
  EXPECT_LE(rig.turns.back().now_ms - stop_at, 100.0);
  EXPECT_EQ(rig.writes().back().magnitude, 0);
  EXPECT_EQ(rig.status().state, "off");
  EXPECT_FALSE(rig.shared->wheel_held);
  EXPECT_THAT(rig.log(), HasSubstr("ZU Viziz: wheel let go"));
  EXPECT_THAT(rig.log(), HasSubstr("ZU Viziz: off\n"));
}

struct ModeCase {
  std::string name;
  std::uint8_t mode;
  // Seven expected inputs: index k for sub-step k of the tick just read, 0 to 5, and index 6 for
  // any later wake on the same tick.
  std::array<double, 7> by_sub_step;  // the input at sub-steps 0..5 of a tick, and from 6 on
};

class ForceLoopInput : public testing::TestWithParam<ModeCase> {};

// Ticks whose six torque sub-samples alternate 2 and 4 N·m on the 20 N·m
// wheel (ratios 0.1 and 0.2, the newest 0.2). The loop wakes at each 360 Hz
// sub-step of the tick it read and feeds the engine what the mode says.
TEST_P(ForceLoopInput, TheEnginesInputFollowsTheModeAtEverySubStep) {
  // For each turn, steps counts 360 Hz periods (1000/360 ≈ 2.778 ms) since the first turn that
  // read its tick. For example, 5.6 ms after the read gives steps 2.016, so k is 2 and mode 1
  // expects 0.1.
  const ModeCase& c = GetParam();
  LoopRig rig;
  rig.shared->mode = c.mode;
  const double t0 = rig.start();
  TickValues alternating;
  alternating.torque_samples_nm = {2.0, 4.0, 2.0, 4.0, 2.0, 4.0};
  rig.publish_every_tick(t0 + 1, alternating);
  rig.clock->at(t0 + 1500, [&] { rig.shared->run = false; });
  ASSERT_FALSE(rig.run());

  // Only the first turn carrying a tick number sets its read time, so later wakes on that tick
  // measure from it.
  std::map<std::uint32_t, double> read_at;  // a tick's time: the turn that read it
  for (const TurnTrace& t : rig.turns) {
    if (t.tick && !read_at.contains(*t.tick)) read_at[*t.tick] = t.now_ms;
  }
  const double sub_step_ms = 1000.0 / 60.0 / 6.0;
  std::map<std::uint32_t, int> sub_step_wakes;
  std::size_t checked = 0;
  for (const TurnTrace& t : rig.turns) {
    // Past the first ticks, whose residuals have no tick before them.
    if (t.now_ms < t0 + 500 || !t.input || !t.tick) continue;
    const double steps = (t.now_ms - read_at.at(*t.tick)) / sub_step_ms;
    // The 1e-6 nudge lets a wake that computes to 2.9999999 count as sub-step 3 rather than 2.
    const auto k = static_cast<std::size_t>(std::floor(steps + 0.000001));
    EXPECT_NEAR(*t.input, c.by_sub_step[std::min<std::size_t>(k, 6)], 1e-9)
        << "sub-step " << k << " at " << t.now_ms - t0 << " ms";
    ++checked;
    // Regular wakes are checked for input only; the alignment check below applies to sub-step
    // wakes, which must land on whole 360 Hz steps.
    if (t.regular) continue;
    EXPECT_NEAR(steps, std::round(steps), 1e-6) << "a wake off the tick's 360 Hz steps";
    ++sub_step_wakes[*t.tick];
  }
  EXPECT_GT(checked, 1000U);
  // Five sub-steps follow each tick; one may fall on the 1 ms grid instead.
  ASSERT_GT(sub_step_wakes.size(), 50U);
  // Between 4 and 6 sub-step wakes per tick, since a step that meets the grid counts as a regular
  // wake instead.
  for (const auto& [tick, wakes] : sub_step_wakes) {
    EXPECT_GE(wakes, 4) << "tick " << tick;
    EXPECT_LE(wakes, 6) << "tick " << tick;
  }
}

// The residual of a sample about its three-point mean, the neighbours
// alternating with it: 0.1 - (0.2 + 0.1 + 0.2) / 3, and its opposite; the
// newest, continued by its own slope (0.3), is on its mean.
constexpr double kLowResidual = 0.1 - 0.5 / 3.0;
constexpr double kHighResidual = 0.2 - 0.4 / 3.0;

// Mode 0 expects the newest sample, 0.2, at every sub-step. Mode 1 expects each sub-step's own
// sample. Mode 2 expects the newest plus that sub-step's residual, with sub-step 5 and later at
// 0.2. The case name becomes the test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ForceLoopInput,
    testing::Values(ModeCase{"MirrorTheNewestSample", 0, {0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2}},
                    ModeCase{"Hz360TheSampleOfTheSubStep", 1, {0.1, 0.2, 0.1, 0.2, 0.1, 0.2, 0.2}},
                    // Ticks alike have no trend: the newest plus the sub-step's residual.
                    ModeCase{"FastTheNewestPlusTheResidual",
                             2,
                             {0.2 + kLowResidual, 0.2 + kHighResidual, 0.2 + kLowResidual,
                              0.2 + kHighResidual, 0.2 + kLowResidual, 0.2, 0.2}}),
    [](const testing::TestParamInfo<ModeCase>& info) { return info.param.name; });

// stop_publishing publishes a single tick so the data goes stale; reason and tick_ms are the
// expected published status values.
struct WaitCase {
  std::string name;
  TickValues tick;
  std::int32_t tick_rate;
  bool stop_publishing;
  std::uint8_t reason;
  double tick_ms;
};

class ForceLoopWaiting : public testing::TestWithParam<WaitCase> {};

// The status is sampled on the first turn at or after t0+500 while the loop still runs; held
// starts true, so only a recorded false passes.
TEST_P(ForceLoopWaiting, PublishesTheReasonAndHoldsNoWheel) {
  const WaitCase& c = GetParam();
  LoopRig rig;
  rig.simulator->set_header_field(vxf::irsdk_header_field::kTickRate, c.tick_rate);
  const double t0 = rig.start();
  if (c.stop_publishing) {
    rig.publish(c.tick);
  } else {
    rig.publish_every_tick(t0 + 1, c.tick);
  }
  rig.clock->at(t0 + 600, [&] { rig.shared->run = false; });
  std::optional<VxStatus> seen;
  bool held = true;
  rig.on_turn = [&](const TurnTrace& t) {
    if (t.now_ms >= t0 + 500 && !seen) {
      seen = rig.status();
      held = rig.shared->wheel_held;
    }
  };
  ASSERT_FALSE(rig.run());
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->state, "waiting");
  EXPECT_EQ(seen->reason, c.reason);
  EXPECT_EQ(seen->tick_ms, c.tick_ms);
  EXPECT_TRUE(seen->iracing);
  EXPECT_FALSE(seen->detail);
  EXPECT_FALSE(held);
}

// The zero-rate case still expects 16.666666666666668, the double value of 1000.0/60.0, so a rate
// of 0 falls back to 60 Hz spacing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ForceLoopWaiting,
    testing::Values(WaitCase{"ReplayInTheGarage", TickValues{4.0, true, true, true}, 60, false, 4,
                             1000.0 / 60.0},
                    WaitCase{"SimulatorsOwnForceFeedback", TickValues{4.0, true, false, false, true}, 60,
                             false, 5, 1000.0 / 60.0},
                    WaitCase{"Stale", TickValues{}, 60, true, 1, 1000.0 / 60.0},
                    WaitCase{"TickRateZeroStaleAfter50ms", TickValues{}, 0, true, 1, 16.666666666666668}),
    [](const testing::TestParamInfo<WaitCase>& info) { return info.param.name; });

// The header's claimed tick rate spaces the 360 Hz sub-steps and sets the
// stale limit, but no claim may make the loop turn faster than its pace (the
// rig fails a loop that does) or keep a frozen simulator's force playing for
// more than a second.
TEST(ForceLoopTickRate, NoClaimedRateSpinsTheLoopOrHidesAFrozenSimulator) {
  // The pace is 1000/rate with a 1 ms floor, or 60 Hz for rates of 0 or below. For example, 600
  // gives 1.667 ms, 100000 gives 1 ms and -60 gives 16.67 ms. Only rates of 360 and above are
  // expected to drive with no sub-step wakes.
  struct Case {
    std::int32_t rate;
    bool sub_steps;  // the loop still wakes at the sub-steps while driving
  };
  for (const Case c : {Case{0, true}, Case{-60, true}, Case{1, true}, Case{60, true}, Case{360, false},
                       Case{600, false}, Case{100000, false}}) {
    SCOPED_TRACE(c.rate);
    LoopRig rig;
    rig.simulator->set_header_field(vxf::irsdk_header_field::kTickRate, c.rate);
    const double t0 = rig.start();
    const double frozen = t0 + 1500;
    // Ticks come as claimed, at most one a millisecond; without a usable
    // claim, at the simulator's 60 Hz. Then the simulator freezes.
    const double every = c.rate > 0 ? std::max(1000.0 / c.rate, 1.0) : 1000.0 / 60.0;
    // The repeating event keeps firing after the freeze but publishes nothing, so the tick data
    // stops changing at frozen.
    rig.clock->every(t0 + 1, every, [&] {
      if (rig.clock->now_ms() < frozen) rig.publish(TickValues{});
    });
    std::optional<VxStatus> after_freeze;
    rig.on_turn = [&](const TurnTrace& t) {
      // Snapshot taken 1100 ms into the freeze, after the one-second limit, where the state must
      // be waiting with the stale reason.
      if (t.now_ms >= frozen + 1100 && !after_freeze) after_freeze = rig.status();
    };
    rig.clock->at(frozen + 1500, [&] { rig.shared->run = false; });
    ASSERT_FALSE(rig.run());

    std::size_t driving = 0;
    std::size_t sub_step_wakes = 0;
    double last_driving = 0.0;
    for (const TurnTrace& t : rig.turns) {
      if (t.state != LoopState::driving) continue;
      ++driving;
      if (!t.regular) ++sub_step_wakes;
      last_driving = t.now_ms;
    }
    EXPECT_GT(driving, 500U);
    EXPECT_LT(last_driving, frozen + 1001) << "a frozen simulator is noticed within a second";
    EXPECT_EQ(sub_step_wakes > 0, c.sub_steps) << sub_step_wakes;
    ASSERT_TRUE(after_freeze);
    EXPECT_EQ(after_freeze->state, "waiting");
    EXPECT_EQ(after_freeze->reason, code_of(FfbStatus::stale));
  }
}

// A simulator that stops and starts again makes new memory and a new event
// under the same names: the loop lets the old ones go and drives the wheel
// again, whether the new simulator came before it looked or after.
TEST(ForceLoopSimulatorRestart, DrivesTheWheelAgainWithinTwoSecondsOfTheRestart) {
  for (const double away_ms : {500.0, 1500.0}) {
    SCOPED_TRACE(away_ms);
    LoopRig rig;
    const double t0 = rig.start();
    const double stopped = t0 + 2000;
    const double restarted = stopped + away_ms;
    rig.publish_every_tick(t0 + 1);
    rig.clock->at(stopped, [&] { rig.simulator.reset(); });
    rig.clock->at(restarted, [&] {
      rig.simulator = vxtest::SimulatorStandIn::start(*rig.objects, rig.names, rig.image.memory());
    });
    rig.clock->at(restarted + 2500, [&] { rig.shared->run = false; });
    ASSERT_FALSE(rig.run());
    ASSERT_NE(rig.simulator, nullptr);

    std::optional<double> pushed_again;
    for (const FakeWheelStep& write : rig.writes()) {
      // Writes up to 100 ms after the stop are skipped, and so are zero writes; any other force
      // must wait for the restart.
      if (write.time_ms <= stopped + 100 || write.magnitude == 0) continue;
      EXPECT_GE(write.time_ms, restarted) << "no force while the simulator is away";
      if (!pushed_again) pushed_again = write.time_ms;
    }
    ASSERT_TRUE(pushed_again) << "the wheel was never driven again";
    EXPECT_LT(*pushed_again - restarted, 2000.0);
  }
}

// A stall at each of t0+5 s, 10 s, 15 s and 20 s. Each stops the forces; the first three retake
// the wheel and the fourth ends the loop with the stall fault.
TEST(ForceLoopStall, TheThirdStallRetakesTheWheelTheFourthEndsTheLoop) {
  LoopRig rig;
  const double t0 = rig.start();
  rig.publish_every_tick(t0 + 1);
  // The loop stops turning for 60 ms and the watchdog notices.
  const auto stall = [&] {
    rig.clock->jump(60);
    // The watchdog sees 60 ms with no turn because it is called at the jumped clock time.
    watchdog_check(*rig.shared, rig.clock->now_ms());
  };
  for (int i = 1; i <= 4; ++i) rig.clock->at(t0 + i * 5000.0, stall);
  std::optional<VxStatus> after_third;
  rig.on_turn = [&](const TurnTrace& t) {
    if (t.now_ms >= t0 + 15000 + 300 && !after_third) after_third = rig.status();
  };
  // run is never cleared; the fourth stall alone must end the run.
  rig.run_thread();

  const std::string log = rig.log();
  EXPECT_EQ(count_of(log, "ZU Viziz: loop stuck, wheel forces stopped"), 4U);
  EXPECT_EQ(count_of(log, "ZU Viziz: loop stuck, wheel let go; taking it again"), 3U);
  EXPECT_THAT(log, HasSubstr("ZU Viziz: off, stall (the loop stopped turning for 50 ms)"));
  EXPECT_EQ(rig.wheel->steps_named("stop_all").size(), 4U);
  // After the third stall the wheel is taken again 2 s later.
  ASSERT_TRUE(after_third);
  EXPECT_EQ(after_third->state, "taking");
  const auto connects = rig.wheel->steps_named("connect");
  // Four connects: the first take plus three retakes. The fourth comes at least 2 s after the
  // third stall's jumped time, t0+15060.
  ASSERT_EQ(connects.size(), 4U);
  EXPECT_GE(connects[3].time_ms, t0 + 15060 + 2000);

  const VxStatus end = rig.status();
  EXPECT_EQ(end.state, "fault");
  EXPECT_EQ(end.reason, code_of(FfbStatus::stall));
  EXPECT_EQ(end.detail, "the loop stopped turning for 50 ms");
  EXPECT_FALSE(rig.shared->active);
  EXPECT_FALSE(rig.shared->wheel_held);
}

TEST(ForceLoopWheelLoss, TheFourthLostWheelWithinAMinuteEndsTheLoop) {
  LoopRig rig;
  const double t0 = rig.start();
  rig.publish_every_tick(t0 + 1);
  // From 1.5 s on, wheel writes fail with this message, so each take loses the wheel again.
  rig.clock->at(t0 + 1500, [&] { rig.wheel->fail("write", "", "device unplugged"); });
  std::optional<VxStatus> after_loss;
  rig.clock->at(t0 + 1700, [&] { after_loss = rig.status(); });
  rig.run_thread();

  ASSERT_TRUE(after_loss);
  EXPECT_EQ(after_loss->state, "waiting");
  EXPECT_EQ(after_loss->reason, code_of(FfbStatus::wheel_lost));
  EXPECT_EQ(after_loss->detail, "device unplugged");
  const std::string log = rig.log();
  EXPECT_EQ(count_of(log, "ZU Viziz: wheel lost (device unplugged); taking it again"), 3U);
  EXPECT_THAT(log, HasSubstr("ZU Viziz: off, wheel_lost (device unplugged)"));
  // Each retake comes 2 s after the loss before it.
  const auto connects = rig.wheel->steps_named("connect");
  ASSERT_EQ(connects.size(), 4U);
  // Starting at index 2 checks only the gaps between retakes; the gap from the first take to the
  // first retake is not checked.
  for (std::size_t i = 2; i < connects.size(); ++i)
    EXPECT_NEAR(connects[i].time_ms - connects[i - 1].time_ms, 2000, 2);
  const VxStatus end = rig.status();
  EXPECT_EQ(end.state, "fault");
  EXPECT_EQ(end.reason, code_of(FfbStatus::wheel_lost));
}

TEST(ForceLoopStall, ASlowTakeOfTheWheelIsNoStall) {
  LoopRig rig;
  const double t0 = rig.start();
  rig.publish_every_tick(t0 + 1);
  // The take of the wheel lasts 200 ms on the rig clock.
  rig.slow_take_ms = 200;
  bool checked = false;
  rig.on_turn = [&](const TurnTrace& t) {
    if (!checked && rig.shared->wheel_held) {
      checked = true;
      // Checked once, on the first turn with the wheel held. A watchdog call 4 ms later must not
      // report a stall, so the 200 ms spent taking the wheel does not count as a stall.
      EXPECT_FALSE(watchdog_check(*rig.shared, t.now_ms + 4.0));
    }
  };
  rig.clock->at(t0 + 1000, [&] { rig.shared->run = false; });
  ASSERT_FALSE(rig.run());
  EXPECT_TRUE(checked);
  EXPECT_THAT(rig.log(), Not(HasSubstr("loop stuck")));
}

// arrange breaks one setup step before the run; journal is the exact expected order of setup steps
// and their undoing.
struct SetupCase {
  std::string name;
  std::function<void(LoopRig&)> arrange;
  std::string message;
  std::vector<std::string> journal;
};

class ForceLoopSetup : public testing::TestWithParam<SetupCase> {};

TEST_P(ForceLoopSetup, FailsWithSetupAfterUndoingWhatWasSetUpInReverse) {
  const SetupCase& c = GetParam();
  LoopRig rig;
  c.arrange(rig);
  rig.run_thread();
  // The run ends on its own, because setup fails before the loop starts turning.
  const VxStatus end = rig.status();
  EXPECT_EQ(end.state, "fault");
  EXPECT_EQ(end.reason, code_of(FfbStatus::setup));
  EXPECT_EQ(end.detail, c.message);
  EXPECT_EQ(*rig.journal, c.journal);
  EXPECT_FALSE(rig.shared->active);
  EXPECT_THAT(rig.log(), HasSubstr("ZU Viziz: off, setup (" + c.message + ")"));
  // A companion that did start sees the stop flag and ends at once.
  for (auto& [name, body] : rig.bodies) body();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForceLoopSetup,
    testing::Values(SetupCase{"NoWindow",
                              [](LoopRig& r) { r.windows->failure = "no desktop"; },
                              "window: no desktop",
                              {"begin timer period", "keep resolution", "realtime", "revert realtime",
                               "end timer period"}},
                    SetupCase{"NoWindowNothingGranted",
                              [](LoopRig& r) {
                                // With neither the timer period nor realtime granted, "raise
                                // priority" follows the realtime attempt, and neither of the two
                                // is undone.
                                r.windows->failure = "no desktop";
                                r.tuning->grant_period = false;
                                r.tuning->grant_realtime = false;
                              },
                              "window: no desktop",
                              {"begin timer period", "keep resolution", "realtime", "raise priority"}},
                    SetupCase{"NoStampThread",
                              [](LoopRig& r) { r.refuse_companion = "vx-force-stamps"; },
                              "Resource temporarily unavailable",
                              {"begin timer period", "keep resolution", "realtime", "open window",
                               "close window", "revert realtime", "end timer period"}},
                    SetupCase{
                        "NoWatchdogThread",
                        [](LoopRig& r) { r.refuse_companion = "vx-force-watchdog"; },
                        "Resource temporarily unavailable",
                        {"begin timer period", "keep resolution", "realtime", "open window",
                         "start vx-force-stamps", "close window", "revert realtime", "end timer period"}}),
    [](const testing::TestParamInfo<SetupCase>& info) { return info.param.name; });

// The throw from on_turn at 1.5 s into driving must end in the panic fault. The wheel must end
// zeroed and released, the device slot emptied, and the last measure and wheel name kept in the
// status.
TEST(ForceLoopThread, ALoopThatThrowsEndsInPanicAndStillLetsEverythingGo) {
  LoopRig rig;
  const double t0 = rig.start();
  rig.publish_every_tick(t0 + 1);
  rig.on_turn = [&](const TurnTrace& t) {
    if (t.now_ms >= t0 + 1500) throw std::runtime_error("engine in pieces");
  };
  rig.run_thread();

  const VxStatus end = rig.status();
  EXPECT_EQ(end.state, "fault");
  EXPECT_EQ(end.reason, code_of(FfbStatus::panic));
  EXPECT_EQ(end.detail, "engine in pieces");
  EXPECT_EQ(end.output, 0.0);
  EXPECT_TRUE(end.measure) << "the last published figures stay";
  EXPECT_EQ(end.wheel, "Fake Wheel");
  EXPECT_FALSE(rig.shared->active);
  EXPECT_FALSE(rig.shared->wheel_held);
  EXPECT_EQ(*rig.shared->device.lock(), nullptr);
  // The held wheel was zeroed and released, then the rest undone in reverse.
  EXPECT_EQ(rig.writes().back().magnitude, 0);
  EXPECT_EQ(rig.wheel->steps_named("unacquire").size(), 1U);
  // The last three journal entries show the setup being undone in reverse after the wheel was
  // released.
  EXPECT_THAT(std::vector<std::string>(rig.journal->end() - 3, rig.journal->end()),
              ElementsAre("close window", "revert realtime", "end timer period"));
  const std::string log = rig.log();
  EXPECT_THAT(log, HasSubstr("panic: "));
  EXPECT_THAT(log, HasSubstr("ZU Viziz: off, panic (engine in pieces)"));
  for (auto& [name, body] : rig.bodies) body();
}

// A thrown int carries no text, so the detail falls back to "panic"; it throws on the very first
// turn.
TEST(ForceLoopThread, AFailureWithoutTextIsCalledPanic) {
  LoopRig rig;
  rig.on_turn = [](const TurnTrace&) { throw 42; };
  rig.run_thread();
  EXPECT_EQ(rig.status().detail, "panic");
}

// With driving off, a stop after 300 ms publishes measuring with no reason while running, then
// off. Unlike a panic, this stop leaves no measure in the status.
TEST(ForceLoopThread, StoppingAsAskedPublishesOff) {
  LoopRig rig;
  rig.shared->drive = false;
  std::optional<VxStatus> running;
  rig.clock->at(rig.start() + 300, [&] {
    running = rig.status();
    rig.shared->run = false;
  });
  rig.run_thread();
  ASSERT_TRUE(running);
  EXPECT_EQ(running->state, "measuring");
  EXPECT_EQ(running->reason, kNoReason);
  const VxStatus end = rig.status();
  EXPECT_EQ(end.state, "off");
  EXPECT_FALSE(end.measure);
  EXPECT_FALSE(rig.shared->active);
  EXPECT_THAT(rig.log(), HasSubstr("ZU Viziz: off\n"));
}

// hz360 and mirror each log once, the second through unknown mode 9. Only one "car " line appears,
// so the later car choice with the same name logs nothing more.
TEST(ForceLoopSettings, ModeAndCarLinesAppearOnlyOnChange) {
  LoopRig rig;
  rig.shared->drive = false;
  rig.shared->mode = 1;
  *rig.shared->car.lock() = CarChoice{200.0, "Skip Barber", std::nullopt};
  rig.clock->at(rig.start() + 500, [&] {
    *rig.shared->car.lock() = CarChoice{90.0, "Skip Barber", 7.0};
    rig.shared->mode = 9;  // unknown modes are mirror
  });
  rig.clock->at(rig.start() + 1000, [&] { rig.shared->run = false; });
  ASSERT_FALSE(rig.run());
  const std::string log = rig.log();
  EXPECT_EQ(count_of(log, "ZU Viziz: mode hz360"), 1U);
  EXPECT_EQ(count_of(log, "ZU Viziz: mode mirror"), 1U);
  EXPECT_EQ(count_of(log, "ZU Viziz: car Skip Barber, clean peak Some(200.0) Nm, auto gain None Nm"), 1U);
  EXPECT_EQ(count_of(log, "ZU Viziz: car "), 1U);
  const VxStatus status = rig.status();
  EXPECT_EQ(status.car, "Skip Barber");
  ASSERT_TRUE(status.feel);
  EXPECT_EQ(status.feel->peak_nm, 120.0);
}

// A run left in the starting mode writes no mode line at all.
TEST(ForceLoopSettings, StartingInMirrorLogsNoModeLine) {
  LoopRig rig;
  rig.shared->drive = false;
  rig.clock->at(rig.start() + 20, [&] { rig.shared->run = false; });
  ASSERT_FALSE(rig.run());
  EXPECT_THAT(rig.log(), Not(HasSubstr("ZU Viziz: mode")));
}

}  // namespace
}  // namespace tolvek::vx::test

namespace tolvek::vx::test {
namespace {

// A request with one level, 1.0, in the first slot; stop marks it as a stop request for that id.
DemoRequest preview(std::uint64_t id, std::string effect, bool stop = false) {
  DemoRequest request;
  request.id = id;
  request.effect = std::move(effect);
  request.level_slots[0] = 1.0;
  request.level_count = 1;
  request.stop = stop;
  return request;
}

// Preview 7 plays while the rig publishes its garage ticks. A stop for id 3 at 1.7 s and preview 8
// with effect "loud" at 4.5 s must leave no trace in the log or the play.
TEST(ForceLoopPreview, PlaysInTheGarageUntilDoneThenFadesOutAndLetsGo) {
  LoopRig rig;
  const double t0 = rig.start();
  rig.publish_every_tick(t0 + 1, TickValues{4.0, true, true});
  *rig.shared->demo.lock() = preview(7, "kerb");
  // The request is read again every 100 ms; a stop for another preview and,
  // once it is done, an unknown effect change nothing.
  rig.clock->at(t0 + 1700, [&] { *rig.shared->demo.lock() = preview(3, "kerb", true); });
  rig.clock->at(t0 + 4500, [&] { *rig.shared->demo.lock() = preview(8, "loud"); });
  std::optional<VxStatus> playing;
  rig.clock->at(t0 + 2000, [&] { playing = rig.status(); });
  rig.clock->at(t0 + 5000, [&] { rig.shared->run = false; });
  ASSERT_FALSE(rig.run());

  const std::string log = rig.log();
  EXPECT_EQ(count_of(log, "ZU Viziz: demo 7 (kerb)"), 1U);
  EXPECT_THAT(log, Not(HasSubstr("demo 8")));
  ASSERT_TRUE(playing && playing->demo);
  EXPECT_EQ(playing->state, "demo");
  EXPECT_TRUE(playing->demo->playing);
  EXPECT_EQ(playing->demo->id, 7U);
  EXPECT_EQ(playing->demo->step, 0U);
  EXPECT_EQ(playing->demo->end, kDemoNotEnded);

  // Done after the 1 s lead-in and one 2 s step; the force fades out first.
  const auto stopping = std::find_if(rig.turns.begin(), rig.turns.end(),
                                     [](const TurnTrace& t) { return t.state == LoopState::stopping; });
  ASSERT_NE(stopping, rig.turns.end());
  const double begun = std::find_if(rig.turns.begin(), rig.turns.end(), [](const TurnTrace& t) {
                         return t.state == LoopState::demo && t.written;
                       })->now_ms;
  // The first demo turn that wrote marks the start; stopping begins 3000 ms later, within 5 ms,
  // which is the 1 s lead-in plus one 2 s step.
  EXPECT_NEAR(stopping->now_ms - begun, 3000.0, 5.0);
  EXPECT_THAT(log, HasSubstr("ZU Viziz: wheel let go"));
  const VxStatus end = rig.status();
  ASSERT_TRUE(end.demo);
  EXPECT_EQ(end.demo->end, kDemoEndDone);
  EXPECT_FALSE(end.demo->playing);
  EXPECT_FALSE(end.demo->step);
}

// Every connect fails, so preview 1 ends with the no-wheel code within the 3.5 s run, and the
// failed take is logged only once.
TEST(ForceLoopPreview, ANewPreviewWaitsForAWheelAtMostThreeSeconds) {
  LoopRig rig;
  rig.wheel->fail("connect", "", "no input system");
  const double t0 = rig.start();
  rig.publish_every_tick(t0 + 1, TickValues{4.0, false});
  *rig.shared->demo.lock() = preview(1, "abs");
  rig.clock->at(t0 + 3500, [&] { rig.shared->run = false; });
  ASSERT_FALSE(rig.run());
  const VxStatus end = rig.status();
  ASSERT_TRUE(end.demo);
  EXPECT_EQ(end.demo->end, kDemoEndNoWheel);
  EXPECT_EQ(count_of(rig.log(), "ZU Viziz: wheel not taken, no_wheel (no input system)"), 1U);
}

}  // namespace
}  // namespace tolvek::vx::test
