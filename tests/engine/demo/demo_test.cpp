/*
 * Checks the effect previews: effect-kind names, the schedule of a one-second lead-in followed by
 * one segment per level, and demo_tick. Each preview is built by new_demo_state and, in most
 * tests, primed before its first tick. demo_tick then starts on its first usable call and plays
 * due steps of 1000/360 ms, counting them in played_steps and the synthesized telemetry in frames.
 * Later tests hold it to finite output within the cap, to no allocation while playing, and to
 * guards against unusable caps, times and counters. The last tests pin down the scripted frames
 * from demo_frame and the priming frame counts.
 */
#include "demo/demo.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "support/alloc/alloc_counter.hpp"

namespace vxf {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Seed 42 keeps every preview repeatable. Priming happens before any tick, so the tests below
// start from a primed state; the last test shows how many frames priming takes for three of the
// kinds.
DemoState demo_of(EffectKind kind, std::vector<double> levels = {1.0},
                  FeelPreset preset = FeelPreset::kNormal) {
  DemoState demo = new_demo_state(42, kind, levels, 0.075, preset);
  prime_demo(demo);
  return demo;
}

TEST(EffectKindNames, RoundTripAndExactMatch) {
  // Covers every kind from index 0 up to kEffectKindCount − 1.
  for (std::size_t i = 0; i < kEffectKindCount; ++i) {
    const auto kind = static_cast<EffectKind>(i);
    EXPECT_EQ(effect_kind_from_name(effect_kind_name(kind)), kind);
  }
  EXPECT_EQ(effect_kind_name(EffectKind::kCueReward), "cue_reward");
  // Name lookup is exact: a different case, a trailing space or an empty name all fail.
  EXPECT_FALSE(effect_kind_from_name("Kerb"));
  EXPECT_FALSE(effect_kind_from_name("kerb "));
  EXPECT_FALSE(effect_kind_from_name(""));
}

TEST(DemoSchedule, LeadInThenEachLevelThenSilence) {
  const DemoState demo =
      new_demo_state(1, EffectKind::kKerb, std::vector<double>{0.5, 0.0, 1.0}, 0.075, FeelPreset::kNormal);
  const struct {
    double at_ms, level;
    std::optional<std::uint64_t> segment;
  } cases[] = {{0.0, 0.0, std::nullopt}, {999.9, 0.0, std::nullopt}, {1000.0, 0.5, 0},
               {2999.9, 0.5, 0},         {3000.0, 0.0, 1},           {3999.9, 0.0, 1},
               {4000.0, 1.0, 2},         {5999.9, 1.0, 2},           {6000.0, 0.0, std::nullopt},
               {kNaN, 0.0, std::nullopt}};
  for (const auto& c : cases) {
    EXPECT_EQ(demo_level_at(demo, c.at_ms), c.level) << c.at_ms;
    EXPECT_EQ(demo_segment_at(demo, c.at_ms), c.segment) << c.at_ms;
  }
  EXPECT_EQ(demo_length_ms(demo), 6000.0);
  const DemoState five =
      new_demo_state(1, EffectKind::kKerb, std::vector<double>{1, 1, 1, 1, 1}, 0.075, FeelPreset::kNormal);
  // Only four of five levels are kept.
  EXPECT_EQ(five.level_count, 4U);
}

TEST(DemoTick, FirstCallStartsAndPlaysStepZeroThenWaitsForTheNextStep) {
  DemoState demo = demo_of(EffectKind::kCueBrake);
  const std::uint64_t frames = demo.frames;
  const double first = demo_tick(demo, 5000.0, 1.0);
  EXPECT_EQ(demo.started_ms, 5000.0);
  EXPECT_EQ(demo.played_steps, 1U);
  EXPECT_EQ(demo.frames, frames + 1);  // step 0 makes a frame
  // At 5001 ms the next step is not yet due, so the output repeats and no step is added.
  EXPECT_EQ(demo_tick(demo, 5001.0, 1.0), first);
  EXPECT_EQ(demo.played_steps, 1U);
  // Exactly one step, 1000/360 ms, after the start, so step 1 plays.
  demo_tick(demo, 5000.0 + 2.7777777777777777, 1.0);
  EXPECT_EQ(demo.played_steps, 2U);
  EXPECT_EQ(demo.cap, 1.0);
}

TEST(DemoTick, AfterAGapJumpsToTheCurrentStep) {
  DemoState demo = demo_of(EffectKind::kKerb);
  demo_tick(demo, 0.0, 1.0);
  const std::uint64_t frames = demo.frames;
  demo_tick(demo, 200.0, 1.0);
  // 200 ms × 0.36 steps per ms = 72, so steps 0..72 make 73. Catching up over the gap adds at most
  // one frame.
  EXPECT_EQ(demo.played_steps, 73U);  // step 72 is due at 200 ms
  EXPECT_LE(demo.frames, frames + 1);
  // Within the catch-up limit every due step is played.
  demo_tick(demo, 240.0, 1.0);
  // 240 × 0.36 = 86.4, so steps up to 86 make 87.
  EXPECT_EQ(demo.played_steps, 87U);
}

TEST(DemoTick, UnusableCapOrEndedPreviewPlaysNothing) {
  for (const double cap : {0.0, -1.0, kNaN, kInf}) {
    DemoState demo = demo_of(EffectKind::kKerb);
    EXPECT_EQ(demo_tick(demo, 100.0, cap), 0.0) << cap;
    EXPECT_FALSE(demo.started_ms);
    EXPECT_EQ(demo.played_steps, 0U);
  }
  DemoState ended = demo_of(EffectKind::kKerb);
  demo_tick(ended, 0.0, 1.0);
  // With end set to 18, a tick at 100 ms plays nothing and played_steps stays at 1.
  ended.end = 18;
  EXPECT_EQ(demo_tick(ended, 100.0, 1.0), 0.0);
  EXPECT_EQ(ended.played_steps, 1U);
}

TEST(DemoTick, EndlessTimeOrSaturatedStepsDoNotHang) {
  DemoState demo = demo_of(EffectKind::kSlip);
  demo_tick(demo, 0.0, 1.0);
  for (const double now : {kInf, kNaN, 1e300, -kInf}) {
    const double out = demo_tick(demo, now, 1.0);
    EXPECT_TRUE(std::isfinite(out)) << now;
  }
  DemoState saturated = demo_of(EffectKind::kAbs);
  demo_tick(saturated, 0.0, 1.0);
  saturated.played_steps = std::numeric_limits<std::uint64_t>::max() - 2;
  const double out = demo_tick(saturated, 1e30, 1.0);
  EXPECT_TRUE(std::isfinite(out));
  // Starting three below the maximum, played_steps climbs to the maximum and does not wrap around.
  EXPECT_EQ(saturated.played_steps, std::numeric_limits<std::uint64_t>::max());
  // A first call with a time that is not finite does not start the preview.
  DemoState unstarted = demo_of(EffectKind::kAbs);
  demo_tick(unstarted, kNaN, 1.0);
  EXPECT_FALSE(unstarted.started_ms);
}

// Plays a whole preview turn by turn at 1 ms; returns every output.
std::vector<double> play(DemoState& demo, double cap) {
  // With levels {1.0, 2.0} the length is 1000 + 2000 + 2000 = 5000 ms, so 5000 outputs are
  // returned.
  std::vector<double> outputs;
  const double length = demo_length_ms(demo);
  for (double now = 0.0; now < length; now += 1.0) {
    outputs.push_back(demo_tick(demo, now, cap));
  }
  return outputs;
}

TEST(DemoTick, KerbWithThePresetOffIsSilent) {
  DemoState demo = demo_of(EffectKind::kKerb, {1.0, 2.0}, FeelPreset::kOff);
  for (const double out : play(demo, 1.0)) {
    ASSERT_EQ(out, 0.0);
  }
  // 5000 ms at 0.36 steps per ms is 1800 steps.
  EXPECT_GE(demo.played_steps, 1800U);
}

TEST(DemoTick, EveryEffectIsFeltOnlyWhileItsLevelIsOn) {
  for (std::size_t i = 0; i < kEffectKindCount; ++i) {
    const auto kind = static_cast<EffectKind>(i);
    DemoState demo = demo_of(kind, {0.0, 2.0});
    const double cap = 0.5;
    const std::vector<double> outputs = play(demo, cap);
    double lead_in = 0.0;
    double silent_level = 0.0;
    double felt = 0.0;
    for (std::size_t ms = 0; ms < outputs.size(); ++ms) {
      const double out = outputs[ms];
      ASSERT_TRUE(std::isfinite(out)) << effect_kind_name(kind);
      ASSERT_LE(std::abs(out), cap) << effect_kind_name(kind);
      // Levels {0.0, 2.0} give a lead-in up to 999 ms, a silent level from 1000 to 1999 ms, and
      // the level-2 segment after that. Each part keeps its peak absolute output.
      double& bucket = ms < 1000 ? lead_in : ms < 2000 ? silent_level : felt;
      bucket = std::max(bucket, std::abs(out));
    }
    EXPECT_GT(felt, 0.01) << effect_kind_name(kind);
    EXPECT_LT(silent_level, 0.5 * felt) << effect_kind_name(kind);
    EXPECT_LT(lead_in, 0.5 * felt) << effect_kind_name(kind);
  }
}

// The reserve slide sits just past the car's usual slip angle; were the rear
// to step out, the rear slide would take over and the reserve fall silent.
TEST(DemoTick, ReservePreviewReachesReserveWithoutARearSlide) {
  DemoState demo = demo_of(EffectKind::kReserve, {1.0});
  EXPECT_FALSE(demo.texture_state.rear_active);
  std::uint64_t reserve_frames = 0;
  std::uint64_t frames_seen = demo.frames;
  double peak_intensity = 0.0;
  const double length = demo_length_ms(demo);
  for (double now = 0.0; now < length; now += 1.0) {
    demo_tick(demo, now, 0.5);
    ASSERT_FALSE(demo.texture_state.rear_active) << now;
    // A change in frames marks a new synthesized frame, so the reserve state is sampled once per
    // frame.
    if (demo.frames != frames_seen) {
      frames_seen = demo.frames;
      reserve_frames += demo.texture_state.reserve_active ? 1 : 0;
      peak_intensity = std::max(peak_intensity, demo.texture_state.reserve_intensity);
    }
  }
  EXPECT_GT(reserve_frames, 30U);
  EXPECT_GT(peak_intensity, 0.5);
  EXPECT_LE(peak_intensity, 1.0);
}

TEST(DemoTick, PlayingAllocatesNothing) {
  for (std::size_t i = 0; i < kEffectKindCount; ++i) {
    const auto kind = static_cast<EffectKind>(i);
    DemoState demo = demo_of(kind, {1.0, 2.0});
    std::uint64_t allocations = 0;
    {
      vxtest::AllocationCounter counter;
      for (double now = 0.0; now < 5000.0; now += 1.0) {
        demo_tick(demo, now, 0.5);
      }
      demo_tick(demo, 5200.0, 0.5);
      allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0U) << effect_kind_name(kind);
  }
}

TEST(DemoTick, FourPlayingPulsesLeaveNoRoomForAFifth) {
  DemoState demo = demo_of(EffectKind::kCueGas, {1.0});
  for (int i = 0; i < 4; ++i) {
    // Four pulses starting at 1e12 are queued before the first tick. The test expects every slot
    // to still hold that start after 3000 ms of the gas preview.
    queue_pulse(demo.pulses, PulseKind::kGas, 1e12, 0.01);
  }
  demo_tick(demo, 0.0, 1.0);
  for (double now = 1.0; now < 3000.0; now += 1.0) {
    demo_tick(demo, now, 1.0);
  }
  for (const PulseSlot& slot : demo.pulses) {
    EXPECT_EQ(slot.start_ms, 1e12);
  }
}

TEST(DemoFrames, TablesOfTheScriptedFrames) {
  DemoState lockup = new_demo_state(1, EffectKind::kLockup, {}, 0.075, FeelPreset::kOff);
  // A negative time gives the rest frame whose values follow.
  const TelemetrySnapshot rest = demo_frame(lockup, -0.1);
  EXPECT_EQ(rest.speed.value, 40.0F);
  EXPECT_EQ(rest.rpm.value, 6000.0F);
  EXPECT_EQ(rest.throttle.value, 1.0F);
  EXPECT_EQ(rest.brake.value, 0.0F);
  EXPECT_EQ(rest.velocity_x.value, 40.0F);
  EXPECT_EQ(rest.on_track, kBoolTrue);
  EXPECT_EQ(rest.ffb_enabled, kBoolFalse);
  EXPECT_EQ(rest.shock_vel_count, 6U);
  EXPECT_EQ(rest.torque_count, 0U);
  EXPECT_EQ(rest.wheel_torque.present, 0U);
  EXPECT_EQ(rest.tick_rate, 60.0);
  const TelemetrySnapshot braking = demo_frame(lockup, 1.5 + 0.9);  // K = 0.9, J = 0.5
  EXPECT_EQ(braking.speed.value, 34.0F);
  // Floats are compared exactly, so the expected value must come from the same double expression
  // converted to float.
  EXPECT_EQ(braking.rpm.value, static_cast<float>((0.84 - 0.045) * 150.0 * 34.0));
  EXPECT_EQ(braking.long_accel.value, -15.0F);

  DemoState shift = new_demo_state(1, EffectKind::kShift, {}, 0.075, FeelPreset::kOff);
  EXPECT_EQ(demo_frame(shift, 0.5).gear.value, 4);   // m 1, r 0.1
  EXPECT_EQ(demo_frame(shift, 0.79).gear.value, 0);  // r 0.39: clutch in
  EXPECT_EQ(demo_frame(shift, 1.5).gear.value, 2);   // m capped at 3
  EXPECT_EQ(demo_frame(shift, -0.1).gear.value, 2);  // K = 1.5

  DemoState slide = new_demo_state(1, EffectKind::kRear, {}, 0.075, FeelPreset::kOff);
  const TelemetrySnapshot peak = demo_frame(slide, 1.5);
  EXPECT_FLOAT_EQ(peak.velocity_y.value,
                  static_cast<float>(-25.0 * std::sin(9.0 * std::numbers::pi / 180.0)));
  EXPECT_EQ(peak.yaw_rate.value, static_cast<float>(0.33936));

  DemoState reserve = new_demo_state(1, EffectKind::kReserve, {}, 0.075, FeelPreset::kOff);
  const TelemetrySnapshot widest = demo_frame(reserve, 1.2);  // K = 1.2, N = 1
  EXPECT_EQ(widest.yaw_rate.value, static_cast<float>(0.54936));
  EXPECT_FLOAT_EQ(widest.velocity_y.value,
                  static_cast<float>(-25.0 * std::sin(6.5 * std::numbers::pi / 180.0)));
  EXPECT_EQ(demo_frame(reserve, 0.5).yaw_rate.value, static_cast<float>(0.54936));

  DemoState kerb = new_demo_state(1, EffectKind::kKerb, {}, 0.075, FeelPreset::kOff);
  const TelemetrySnapshot on_kerb = demo_frame(kerb, 0.0);
  EXPECT_EQ(on_kerb.surface.value, 12);
  // Indices refer to positions within each wheel's shock-velocity samples.
  EXPECT_FLOAT_EQ(on_kerb.lf_shock_vel_samples[1], -0.04F);
  EXPECT_FLOAT_EQ(on_kerb.rf_shock_vel_samples[0], -0.032F);
  EXPECT_EQ(demo_frame(kerb, 0.7).surface.value, 1);

  DemoState cue = new_demo_state(1, EffectKind::kCueGas, {}, 0.075, FeelPreset::kOff);
  EXPECT_FLOAT_EQ(demo_frame(cue, 1.25 + 0.5).lap_dist_pct.value, 0.04F);

  // A time that is not a number builds a frame without harm.
  EXPECT_EQ(demo_frame(shift, kNaN).gear.present, 1U);

  DemoState bumps = new_demo_state(1, EffectKind::kBumps, {}, 0.075, FeelPreset::kOff);
  // 29.43 is three times the 9.81 reached at 0.32.
  EXPECT_EQ(demo_frame(bumps, 0.305).vert_accel.value, 29.43F);
  EXPECT_EQ(demo_frame(bumps, 0.32).vert_accel.value, 9.81F);
}

TEST(DemoFrames, SynthesizingCountsFramesAndTicks) {
  DemoState demo = new_demo_state(1, EffectKind::kEngine, {}, 0.075, FeelPreset::kOff);
  // The state is not primed, so two synthesized frames leave both counters at 2.
  synthesize_demo(demo, -0.5, 0.0);
  synthesize_demo(demo, -0.4, 0.0);
  EXPECT_EQ(demo.frames, 2U);
  EXPECT_EQ(demo.tick, 2U);
  EXPECT_EQ(demo_priming_frames(EffectKind::kSlip), 660U);
  EXPECT_EQ(demo_priming_frames(EffectKind::kKerb), 30U);
  EXPECT_EQ(demo_priming_frames(EffectKind::kReserve), 420U);
}

}  // namespace
}  // namespace vxf
