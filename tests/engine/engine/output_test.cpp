/*
 * Tests of engine_output, the per-sub-step force computed after engine_update, and of soft_knee.
 * engine_output takes an input, the max force, a cap, a mode and a time. It computes at most once
 * per sub-step of the tick that engine_update last took, and otherwise returns the cached value.
 * The local run_tick helper updates one tick and runs its six sub-steps, as vxtest::drive does.
 * Each test then checks the output, or fields such as level, last_base, corner_base and
 * power_factor, against numbers worked from the inputs.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/engine.hpp"
#include "feel/soft_knee.hpp"
#include "support/engine/engine_fixture.hpp"

namespace vxf {
namespace {

using vxtest::kInf;
using vxtest::kNaN;

using vxtest::driving_tick;
using vxtest::kSubstepMs;
using vxtest::kTickMs;

TEST(SoftKnee, PassesBendsAndCuts) {
  const struct {
    double y, zone, expected;
  } cases[] = {
      {0.75, 6.0, 0.75},
      {-0.75, 6.0, -0.75},
      {1.05, 6.0, 0.925},
      {-1.05, 6.0, -0.925},
      {3.0, 6.0, 1.0},
      {0.5, 16.0, 0.5},
      {1.05, kNaN, 0.925},
      {1.05, 0.5, 1.0},
      {kNaN, 6.0, 0.0},
      {kInf, 6.0, 0.0},
      {0.9, 6.0, 0.9 + (1.0 / 6.0 - 1.0) * 0.15 * 0.15 / 0.6},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(soft_knee(c.y, c.zone), c.expected, 1e-12) << c.y << " zone " << c.zone;
  }
}

// Before any tick there is nothing to compute from: the output is 0, the engine stays fresh and no
// step is counted.
TEST(EngineOutput, NothingBeforeTheFirstTick) {
  ForceEngine e = new_engine();
  EXPECT_EQ(engine_output(e, 0.5, 10.0, 1.0, OutputMode::kMirror, 0.0), 0.0);
  EXPECT_TRUE(e.fresh);
  EXPECT_EQ(e.total_steps, 0U);
}

// The first call at the tick's own time is sub-step 0 and counts one step.
TEST(EngineOutput, OneComputationPerSubStep) {
  ForceEngine e = new_engine();
  engine_update(e, driving_tick(1), 1000.0);
  const double first = engine_output(e, 0.5, 10.0, 1.0, OutputMode::kMirror, 1000.0);
  EXPECT_EQ(e.total_steps, 1U);
  // A different input inside the same sub-step is not looked at.
  EXPECT_EQ(engine_output(e, -0.9, 10.0, 1.0, OutputMode::kMirror, 1000.0 + kSubstepMs - 0.01), first);
  EXPECT_EQ(e.total_steps, 1U);
  engine_output(e, 0.5, 10.0, 1.0, OutputMode::kMirror, 1000.0 + kSubstepMs);
  EXPECT_EQ(e.total_steps, 2U);
  // A new tick starts again at sub-step 0 and recomputes.
  engine_update(e, driving_tick(2), 1000.0 + kTickMs);
  engine_output(e, 0.5, 10.0, 1.0, OutputMode::kMirror, 1000.0 + kTickMs);
  EXPECT_EQ(e.total_steps, 3U);
  EXPECT_EQ(e.output_stamp->tick, 2U);
  EXPECT_EQ(e.output_stamp->substep, 0U);
}

// A time before the tick is sub-step 0, a huge time clamps to 1000000 and NaN falls to 0.
TEST(EngineOutput, SubStepIndexIsBoundedAndTimesBeforeTheTickAreStepZero) {
  ForceEngine e = new_engine();
  engine_update(e, driving_tick(1), 1000.0);
  engine_output(e, 0.1, 10.0, 1.0, OutputMode::kMirror, 900.0);
  EXPECT_EQ(e.output_stamp->substep, 0U);
  engine_output(e, 0.1, 10.0, 1.0, OutputMode::kMirror, 1e300);
  EXPECT_EQ(e.output_stamp->substep, 1000000U);
  engine_output(e, 0.1, 10.0, 1.0, OutputMode::kMirror, kNaN);
  EXPECT_EQ(e.output_stamp->substep, 0U);
}

// A zero, negative, NaN or infinite cap returns 0 and also stores 0 as the output.
TEST(EngineOutput, CapNotUsableGivesZero) {
  for (const double cap : {0.0, -0.5, kNaN, kInf}) {
    ForceEngine e = new_engine();
    engine_update(e, driving_tick(1), 0.0);
    EXPECT_EQ(engine_output(e, 0.5, 10.0, cap, OutputMode::kMirror, 0.0), 0.0) << cap;
    EXPECT_EQ(e.output, 0.0);
  }
}

// Two engines with the same tick: a non-finite input must give exactly what 0 gives.
TEST(EngineOutput, NonFiniteInputCountsAsZero) {
  for (const double input : {kNaN, kInf, -kInf}) {
    ForceEngine a = new_engine();
    ForceEngine b = new_engine();
    engine_update(a, driving_tick(1), 0.0);
    engine_update(b, driving_tick(1), 0.0);
    EXPECT_EQ(engine_output(a, input, 10.0, 1.0, OutputMode::kMirror, 0.0),
              engine_output(b, 0.0, 10.0, 1.0, OutputMode::kMirror, 0.0));
  }
}

TEST(EngineOutput, PlainScaleFollowsTheInputBelowTheKnee) {
  ForceEngine e = new_engine();
  // 5 N·m of 10: ratio 0.5; before any learning the force is the input ratio
  // whatever the cap.
  const double out = vxtest::drive(e, driving_tick(0), 0, 30, 0.8);
  EXPECT_NEAR(out, 0.5, 1e-9);
  EXPECT_EQ(e.strength_ratio, 1.5);
}

// Strong texture, full power and damping, swinging steering and a slip pulse every seventh tick
// are combined with inputs far past the range. Every 1 ms call in the 360 Hz mode must stay finite
// and within the 0.6 cap.
TEST(EngineOutput, StaysWithinTheCapWhateverTheInput) {
  for (const double input : {1e6, -1e6, 3.0, -3.0, 0.99}) {
    ForceEngine e = new_engine();
    e.texture_settings.preset = FeelPreset::kStrong;
    e.power = 1.0;
    e.damping = 1.0;
    for (int tick = 0; tick < 120; ++tick) {
      const double t = tick * kTickMs;
      TelemetrySnapshot s = driving_tick(static_cast<std::uint32_t>(tick));
      s.wheel_angle = vxtest::f32(0.3 * std::sin(tick * 0.7));
      engine_update(e, s, t);
      if (tick % 7 == 0) {
        queue_pulse(e.pulses, PulseKind::kSlip, t, 0.15);
      }
      for (double now = t; now < t + kTickMs; now += 1.0) {
        const double out = engine_output(e, input, 10.0, 0.6, OutputMode::kHz360, now);
        ASSERT_TRUE(std::isfinite(out));
        ASSERT_LE(std::abs(out), 0.6) << input;
      }
    }
  }
}

// With the preset off no texture render happens, so last_render_ms stays empty.
TEST(EngineOutput, PresetOffRendersNoTexture) {
  ForceEngine off = new_engine();
  vxtest::drive(off, driving_tick(0), 0, 5);
  EXPECT_FALSE(off.textures.last_render_ms);
  ForceEngine on = new_engine();
  on.texture_settings.preset = FeelPreset::kNormal;
  vxtest::drive(on, driving_tick(0), 0, 5);
  EXPECT_TRUE(on.textures.last_render_ms);
}

// The pulse is due 0.0000005 ms after sub-step 1 starts. It has not begun at sub-step 0, but
// sub-step 1 plays its first sample, so the due time is matched with a small tolerance.
TEST(EngineOutput, PulseDueJustAfterItsSubStepAlreadyPlays) {
  ForceEngine e = new_engine();
  engine_update(e, driving_tick(1), 100.0);
  queue_pulse(e.pulses, PulseKind::kBrake, 100.0 + kSubstepMs + 0.0000005, 0.1);
  engine_output(e, 0.2, 10.0, 1.0, OutputMode::kMirror, 100.0);
  EXPECT_EQ(e.pulses[0].index, 0U);
  engine_output(e, 0.2, 10.0, 1.0, OutputMode::kMirror, 100.0 + kSubstepMs);
  EXPECT_EQ(e.pulses[0].index, 1U);
}

// Both engines see the same ticks. The difference at sub-step k must be the amplitude 0.1 times
// the reward waveform's sample k.
TEST(EngineOutput, QueuedPulseAddsItsWaveformAndFreesTheSlot) {
  ForceEngine quiet = new_engine();
  ForceEngine pulsed = new_engine();
  engine_update(quiet, driving_tick(1), 0.0);
  engine_update(pulsed, driving_tick(1), 0.0);
  queue_pulse(pulsed.pulses, PulseKind::kReward, 0.0, 0.1);
  for (int k = 0; k < 6; ++k) {
    const double now = k * kSubstepMs;
    const double a = engine_output(quiet, 0.0, 10.0, 0.5, OutputMode::kMirror, now);
    const double b = engine_output(pulsed, 0.0, 10.0, 0.5, OutputMode::kMirror, now);
    EXPECT_NEAR(b - a, 0.1 * pulse_sample(PulseKind::kReward, static_cast<std::uint64_t>(k)), 1e-12) << k;
  }
}

// Tick 1 lands at exactly 500 ms. The assisted output is the plain one scaled by 0.05 +
// 0.95·min(1, (t − 500) / 200): 0.05 at the hit, 0.525 at 100 ms and 1 from 200 ms. Tick 0, before
// the hit, must match exactly.
TEST(EngineOutput, ImpactRecoveryRampsFrom5PercentOver200Ms) {
  // Two engines that differ only in the impact assist; a 9 g hit at 500 ms.
  ForceEngine with = new_engine();
  ForceEngine without = new_engine();
  without.impact = false;
  std::vector<double> ratios;
  for (int tick = 0; tick < 60; ++tick) {
    const double t = 500.0 + (tick - 1) * kTickMs;
    TelemetrySnapshot s = driving_tick(static_cast<std::uint32_t>(tick));
    if (tick == 1) {
      s.lat_accel = vxtest::f32(9.0 * 9.81);
    }
    engine_update(with, s, t);
    engine_update(without, s, t);
    const double a = engine_output(with, 0.5, 10.0, 1.0, OutputMode::kMirror, t);
    const double b = engine_output(without, 0.5, 10.0, 1.0, OutputMode::kMirror, t);
    if (tick >= 1) {
      const double expected = 0.05 + 0.95 * std::min(1.0, (t - 500.0) / 200.0);
      EXPECT_NEAR(a, b * expected, 1e-12) << t;
    } else {
      EXPECT_EQ(a, b);
    }
  }
  EXPECT_EQ(with.this_lap.impacts, 1U);
}

TEST(EngineOutput, SignGuardKeepsTheBaseOnTheTorqueSide) {
  // A smoothed torque that is still positive while the raw torque has turned:
  // after 20 ms on the new side the output may not push back beyond 0.05 / cap.
  ForceEngine e = new_engine();
  vxtest::drive(e, driving_tick(0), 0, 30);
  double out = 0.0;
  for (int tick = 30; tick < 34; ++tick) {
    TelemetrySnapshot s = driving_tick(static_cast<std::uint32_t>(tick), -8.0);
    const double t = tick * kTickMs;
    engine_update(e, s, t);
    for (double now = t; now < t + kTickMs; now += 1.0) {
      out = engine_output(e, -0.8, 10.0, 1.0, OutputMode::kMirror, now);
      // The guard is checked only from 20 ms plus one sub-step after the torque turned at tick 30.
      // By the last call the output has crossed to the negative side.
      if (now - 30 * kTickMs >= 20.0 + kSubstepMs) {
        EXPECT_LE(out, 0.05 + 1e-12) << now;
      }
    }
  }
  EXPECT_LT(out, 0.0);
}

// Runs the sub-steps of one tick with a fixed input; returns the last output.
double run_tick(ForceEngine& e, const TelemetrySnapshot& s, double input, double cap = 1.0) {
  const double t = s.tick_count * kTickMs;
  engine_update(e, s, t);
  double out = 0.0;
  for (int k = 0; k < 6; ++k) {
    out = engine_output(e, input, s.max_force_nm.value, cap, OutputMode::kMirror, t + k * kSubstepMs);
  }
  return out;
}

// Thirty ticks at torque 2 and input 0.2 settle the base without limiting. The kerb tick then
// meets a jump to 0.9. Each sub-step must raise the base by at most kSubstepMs × 0.005 per ms, and
// must keep the level within 0.1 of the base.
TEST(EngineOutput, RoughSurfaceTamesTheFastPartAndSlowsTheBase) {
  ForceEngine e = new_engine();
  for (std::uint32_t tick = 0; tick < 30; ++tick) {
    run_tick(e, driving_tick(tick, 2.0), 0.2);
  }
  EXPECT_FALSE(e.limiting);
  TelemetrySnapshot kerb = driving_tick(30, 2.0);
  kerb.surface = vxtest::i32(12);
  engine_update(e, kerb, 30 * kTickMs);
  double previous_base = e.last_base;
  for (int k = 0; k < 6; ++k) {
    engine_output(e, 0.9, 10.0, 1.0, OutputMode::kMirror, 30 * kTickMs + k * kSubstepMs);
    EXPECT_TRUE(e.limiting);
    EXPECT_TRUE(e.textures.limiting);
    // The base creeps at 0.05 per 10 ms; the fast part stays within 0.1.
    EXPECT_LE(e.last_base - previous_base, kSubstepMs * 0.05 / 10.0 + 1e-12) << k;
    EXPECT_LE(std::abs(e.level - e.last_base), 0.1 + 1e-12) << k;
    previous_base = e.last_base;
  }

  // Without the impact assist the limiter stands aside.
  ForceEngine free = new_engine();
  free.impact = false;
  for (std::uint32_t tick = 0; tick < 30; ++tick) {
    run_tick(free, driving_tick(tick, 2.0), 0.2);
  }
  engine_update(free, kerb, 30 * kTickMs);
  engine_output(free, 0.9, 10.0, 1.0, OutputMode::kMirror, 30 * kTickMs);
  EXPECT_FALSE(free.limiting);
  EXPECT_FALSE(free.rough_until_ms);
  // Without the hold the jump to 0.9 goes straight through, more than 0.5 from the base.
  EXPECT_GT(std::abs(free.level - free.last_base), 0.5);
}

TEST(EngineOutput, SwitchingThePresetOffMidSlideRestoresTheDetail) {
  // The last render reported a rear or reserve slide and the detail was
  // ducked; with the preset off nothing renders again to clear that report.
  for (bool TextureFlags::*slide : {&TextureFlags::rear, &TextureFlags::reserve}) {
    ForceEngine e = new_engine();
    e.texture_settings.preset = FeelPreset::kNormal;
    vxtest::drive(e, driving_tick(0), 0, 5);
    e.textures.acting.*slide = true;
    e.duck = 0.5;
    e.texture_settings.preset = FeelPreset::kOff;
    vxtest::drive(e, driving_tick(5), 5, 5);
    EXPECT_EQ(e.duck, 1.0);
  }
}

TEST(EngineOutput, LongCornerSmoothingTamesTheFastPart) {
  // A rate of 0 and a rate of 3.5 are both tried; only the rate above 3 starts the 150 ms steering
  // hold.
  for (const double angle_rate : {0.0, 3.5}) {
    ForceEngine e = new_engine();
    e.corner_bumps = 1.0;
    for (std::uint32_t tick = 0; tick < 30; ++tick) {
      run_tick(e, driving_tick(tick, 2.0), 0.2);
    }
    engine_update(e, driving_tick(30, 2.0), 30 * kTickMs);
    // These are set after the update so that the output step reads them as given.
    e.lateral_ema = 1.5;  // deep in a long corner: full weight
    e.angle_rate = angle_rate;
    engine_output(e, 0.9, 10.0, 1.0, OutputMode::kMirror, 30 * kTickMs);
    // With corner_bumps at 1 the level stays within 0.05 of the corner base, even though the input
    // jumped from 0.2 to 0.9.
    EXPECT_LE(std::abs(e.level - *e.corner_base), 0.05 + 1e-12) << angle_rate;
    EXPECT_TRUE(e.corner_acting);
    if (angle_rate > 3.0) {
      // A quick steering input holds the base as it is for 150 ms.
      EXPECT_EQ(e.steer_hold_ms, 150.0);
      EXPECT_EQ(*e.corner_base, e.last_base);
    }
  }
  // At the default corner_bumps the same jump is not smoothed: the level lies more than 0.5 from
  // the corner base.
  ForceEngine plain = new_engine();
  for (std::uint32_t tick = 0; tick < 30; ++tick) {
    run_tick(plain, driving_tick(tick, 2.0), 0.2);
  }
  engine_update(plain, driving_tick(30, 2.0), 30 * kTickMs);
  plain.lateral_ema = 1.5;
  engine_output(plain, 0.9, 10.0, 1.0, OutputMode::kMirror, 30 * kTickMs);
  EXPECT_GT(std::abs(plain.level - *plain.corner_base), 0.5);
  EXPECT_FALSE(plain.corner_acting);
}

TEST(EngineOutput, LowSpeedPowerReduction) {
  const struct {
    double speed, power, factor;
  } cases[] = {{0.0, 1.0, 0.5},         {0.0, 0.5, 0.75}, {100.0 / 3.6, 1.0, 1.0},
               {80.0 / 3.6, 1.0, 0.75}, {0.0, 0.0, 1.0},  {0.0, kNaN, 1.0}};
  for (const auto& c : cases) {
    ForceEngine e = new_engine();
    e.power = c.power;
    TelemetrySnapshot s = driving_tick(1, 5.0);
    s.speed = vxtest::f32(c.speed);
    const double out = run_tick(e, s, 0.5);
    EXPECT_NEAR(e.power_factor, c.factor, 1e-6) << c.speed << " " << c.power;
    EXPECT_NEAR(out, 0.5 * e.power_factor, 1e-9);
  }
}

TEST(EngineOutput, StraightLineDampingOpposesTheSteering) {
  ForceEngine e = new_engine();
  e.damping = 1.0;
  double out = 0.0;
  for (std::uint32_t tick = 0; tick < 60; ++tick) {
    TelemetrySnapshot s = driving_tick(tick, 0.0);
    // One tick is 1000 / 60 ms, so 0.05 rad per tick is 3 rad/s, and the direction alternates
    // every tick.
    s.wheel_angle = vxtest::f32(tick % 2 == 0 ? 0.0 : 0.05);  // 3 rad/s each way
    out = run_tick(e, s, 0.0);
  }
  EXPECT_TRUE(e.straight);
  EXPECT_EQ(e.straight_weight, 1.0);
  // The last tick steered right at 3 rad/s: the wheel is pushed back by the
  // limit of 0.03 of full force.
  EXPECT_NEAR(out, -0.03, 1e-9);

  // While settling the damping is off at once.
  TelemetrySnapshot kerb = driving_tick(60, 0.0);
  kerb.surface = vxtest::i32(12);
  kerb.wheel_angle = vxtest::f32(0.0);
  // A rough surface starts settling, and the damping weight drops to 0 within that one tick.
  run_tick(e, kerb, 0.0);
  EXPECT_EQ(e.straight_weight, 0.0);
}

// Ten ticks of six sub-steps give 60 steps, and the history ring of 90 stands at 60. Its first
// entry keeps the 0.5 output. All steps fall in bin 25, the bin of driving_tick's lap position.
TEST(EngineOutput, CountsStepsIntoTheLapAndHistory) {
  ForceEngine e = new_engine();
  vxtest::drive(e, driving_tick(0), 0, 10);
  EXPECT_EQ(e.this_lap.samples, 60U);
  EXPECT_EQ(e.total_steps, 60U);
  EXPECT_EQ(e.history_pos, 60U % 90U);
  EXPECT_NEAR(e.history[0], 0.5F, 1e-6);
  EXPECT_EQ(e.cap, 1.0);
  EXPECT_EQ(e.max_force_nm, 10.0);
  EXPECT_EQ(e.this_lap.bin_steps[25], 60U);
}

// 16 N·m of 10 gives 1.6, over the 1.5 threshold, and adds to total_over. With the speed at 0 the
// car no longer drives and the flag clears.
TEST(EngineOutput, OverLimitOnlyWhileDriving) {
  ForceEngine e = new_engine();
  vxtest::drive(e, driving_tick(0, 12.0), 0, 5);  // ratio 1.2 against threshold 1.5
  EXPECT_FALSE(e.over_limit);
  vxtest::drive(e, driving_tick(0, 16.0), 5, 5);
  EXPECT_TRUE(e.over_limit);
  EXPECT_GT(e.total_over, 0U);
  TelemetrySnapshot parked = driving_tick(0, 16.0);
  parked.speed = vxtest::f32(0.0);
  vxtest::drive(e, parked, 10, 5);
  EXPECT_FALSE(e.over_limit);
}

}  // namespace
}  // namespace vxf
