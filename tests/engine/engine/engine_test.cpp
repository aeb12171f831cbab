/*
 * Tests of the force engine's tick update, its creation, its car change and its motion reset. Each
 * test builds an engine with new_engine and changes a few fields of a driving_tick snapshot. It
 * then calls engine_update with a time in milliseconds and reads the engine's fields back.
 * engine_update takes a tick number and a time together, so a sequence needs fresh tick numbers or
 * fresh times to count as new ticks. impacts_for and feed_until_slip drive whole sequences for the
 * impact and slip tests.
 */
#include "engine/engine.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "demo/demo.hpp"
#include "support/engine/engine_fixture.hpp"

namespace vxf {
namespace {

using vxtest::kInf;
using vxtest::kNaN;

using vxtest::driving_tick;
using vxtest::f32;
using vxtest::i32;

TEST(EngineUpdate, NewEngineHasItsDefaults) {
  const ForceEngine e = new_engine();
  EXPECT_FALSE(e.update_stamp);
  EXPECT_EQ(e.tick_period_ms, 16.666666666666668);
  EXPECT_EQ(e.texture_settings.reserve, 0.6);
  EXPECT_EQ(e.texture_settings.engine, 0.3);
  EXPECT_TRUE(e.impact);
  EXPECT_EQ(e.detail, 1.0);
  EXPECT_EQ(e.road_ms, 0.000625);
  EXPECT_EQ(e.pulse_unit, 0.075);
  EXPECT_EQ(e.peak_nm, 40.0);
  EXPECT_TRUE(e.corner_armed);
  EXPECT_TRUE(e.fresh);
  for (const PulseSlot& slot : e.pulses) {
    EXPECT_EQ(slot.kind, PulseKind::kEmpty);
  }
}

// The repeat at 100 ms must leave both the smoothed angle and the sample count unchanged. The same
// tick number at 110 ms moves both, so the stamp compares the tick and the time together.
TEST(EngineUpdate, SameTickAtTheSameTimeIsTakenOnce) {
  ForceEngine e = new_engine();
  TelemetrySnapshot s = driving_tick(10);
  s.wheel_angle = f32(0.2);
  engine_update(e, s, 100.0);
  const double ema = e.angle_ema;
  const std::uint64_t samples = e.hist_count;
  engine_update(e, s, 100.0);
  EXPECT_EQ(e.angle_ema, ema);
  EXPECT_EQ(e.hist_count, samples);
  // The same tick at another time is a new update.
  engine_update(e, s, 110.0);
  EXPECT_GT(e.angle_ema, ema);
  EXPECT_EQ(e.update_stamp->tick_ms, 110.0);
}

TEST(EngineUpdate, TickPeriodFollowsTheTickRate) {
  const struct {
    double rate;
    double period;
  } cases[] = {{60.0, 1000.0 / 60.0},      {0.0, 16.666666666666668},  {-5.0, 16.666666666666668},
               {kNaN, 16.666666666666668}, {kInf, 16.666666666666668}, {120.0, 1000.0 / 120.0}};
  // A zero, negative, NaN or infinite rate falls back to the 60 Hz period; 120 gives 1000 / 120 =
  // 8.33 ms.
  for (const auto& c : cases) {
    ForceEngine e = new_engine();
    TelemetrySnapshot s = driving_tick(1);
    s.tick_rate = c.rate;
    engine_update(e, s, 0.0);
    EXPECT_EQ(e.tick_period_ms, c.period) << c.rate;
  }
}

// The cases show a bin of 1 % of the lap. 0.505 gives 50.5, which falls in bin 50. A value down to
// 0.0009 below zero still counts as bin 0, but 0.0011 below gives no bin. 1.2 clamps to 99, and
// NaN gives no bin.
TEST(EngineUpdate, LapBinFromLapPosition) {
  const struct {
    float pct;
    std::optional<std::uint64_t> bin;
  } cases[] = {{-0.0009F, 0}, {-0.0011F, std::nullopt}, {1.2F, 99}, {0.505F, 50}, {kNaN, std::nullopt}};
  for (const auto& c : cases) {
    ForceEngine e = new_engine();
    TelemetrySnapshot s = driving_tick(1);
    s.lap_dist_pct = f32(c.pct);
    engine_update(e, s, 0.0);
    EXPECT_EQ(e.lap_bin, c.bin) << c.pct;
  }
}

// An 8.5 g hit at each time given; returns the impacts counted.
std::uint32_t impacts_for(std::initializer_list<double> hit_times) {
  ForceEngine e = new_engine();
  std::uint32_t tick = 1;
  // Each hit gets its own tick number so that engine_update takes it. Every hit, counted or not,
  // must move last_impact_ms and push the settle time at least a second on.
  for (const double t : hit_times) {
    TelemetrySnapshot s = driving_tick(tick++);
    s.lat_accel = f32(8.5 * 9.81);
    engine_update(e, s, t);
    EXPECT_EQ(e.last_impact_ms, t);
    EXPECT_GE(e.settle_until_ms, t + 1000.0);
  }
  return e.this_lap.impacts;
}

// The window is inclusive: a hit exactly 1000 ms after the last one is not counted again, while
// one at 1000.5 ms is. In the first case, 500 is inside the window of 0 and 1200 is only 700 ms
// after 500, so only the first hit counts.
TEST(EngineUpdate, ImpactsCloserThanASecondToTheLastHitCountOnce) {
  EXPECT_EQ(impacts_for({0.0, 500.0, 1200.0}), 1U);  // each hit moves the reference
  EXPECT_EQ(impacts_for({0.0, 1200.0}), 2U);
  EXPECT_EQ(impacts_for({0.0, 1000.0}), 1U);
  EXPECT_EQ(impacts_for({0.0, 1000.5}), 2U);
}

// With the vertical value missing, a lateral 9 g still counts as an impact.
TEST(EngineUpdate, ImpactFromLateralAloneAndFromSubSamples) {
  ForceEngine e = new_engine();
  TelemetrySnapshot s = driving_tick(1);
  s.vert_accel = OptionalF32{};
  s.lat_accel = f32(9.0 * 9.81);
  engine_update(e, s, 0.0);
  EXPECT_EQ(e.this_lap.impacts, 1U);

  // Only the first three sub-samples are read. The NaN at index 1 does not stop index 2 from
  // giving hypot(20, 80) = 82.5 m/s², which is 8.4 g.
  ForceEngine f = new_engine();
  TelemetrySnapshot t = driving_tick(1);
  t.accel_count = 3;
  t.lat_accel_samples = {0.0F, kNaN, 20.0F, 0.0F, 0.0F, 500.0F};  // beyond the count: not read
  t.long_accel_samples = {0.0F, 0.0F, 80.0F, 0.0F, 0.0F, 0.0F};
  engine_update(f, t, 0.0);
  EXPECT_EQ(f.this_lap.impacts, 1U);  // hypot(20, 80) / 9.81 > 8

  // With a count of 2, the sub-samples left as driving_tick gave them decide, and the 500 m/s²
  // lateral value is ignored.
  ForceEngine g = new_engine();
  TelemetrySnapshot u = driving_tick(1);
  u.accel_count = 2;
  u.lat_accel = f32(500.0);  // the sub-samples take precedence
  engine_update(g, u, 0.0);
  EXPECT_EQ(g.this_lap.impacts, 0U);
}

// A surface of 12 at 1000 ms holds the rough state until 1200 ms and settles until at least 1300
// ms. While settling the engine does not count as driving. A surface of 5 sets neither hold, and
// the car stays driving.
TEST(EngineUpdate, RoughSurfaceHoldsAndSettles) {
  ForceEngine e = new_engine();
  TelemetrySnapshot s = driving_tick(1);
  s.surface = i32(12);
  engine_update(e, s, 1000.0);
  EXPECT_EQ(e.rough_until_ms, 1200.0);
  EXPECT_GE(e.settle_until_ms, 1300.0);
  EXPECT_TRUE(e.settling);
  EXPECT_FALSE(e.driving);

  ForceEngine f = new_engine();
  TelemetrySnapshot t = driving_tick(1);
  t.surface = i32(5);
  engine_update(f, t, 1000.0);
  EXPECT_FALSE(f.rough_until_ms);
  EXPECT_EQ(f.settle_until_ms, 0.0);
  EXPECT_TRUE(f.driving);
}

// Slip and cap are set, so a pulse could fire, and the surface is rough. With on_track missing
// there is still no hold, no driving, no history sample, no pulse and no straight.
TEST(EngineUpdate, OnTrackMissingMeansNoHoldNoPulseNoDriving) {
  ForceEngine e = new_engine();
  e.slip = 1.0;
  e.cap = 1.0;
  TelemetrySnapshot s = driving_tick(1);
  s.on_track = kBoolMissing;
  s.surface = i32(12);
  engine_update(e, s, 0.0);
  EXPECT_FALSE(e.rough_until_ms);
  EXPECT_FALSE(e.driving);
  EXPECT_EQ(e.hist_count, 0U);
  EXPECT_FALSE(any_pulse_busy(e.pulses));
  EXPECT_FALSE(e.straight);
}

// The straight speed threshold lies between 21.9 and 30. A lateral 0.01 over 0.3 g fails. The
// wheel angle is compared by size, since -0.09 passes and 0.1 fails. A NaN lateral or angle is
// never straight.
TEST(EngineUpdate, StraightNeedsSpeedLowLateralAndACentredWheel) {
  const struct {
    double speed, lat, angle;
    bool straight;
  } cases[] = {{30.0, 0.0, 0.0, true},  {21.9, 0.0, 0.0, false},  {30.0, 0.3 * 9.81 + 0.01, 0.0, false},
               {30.0, 0.0, 0.1, false}, {30.0, 0.0, -0.09, true}, {30.0, kNaN, 0.0, false},
               {30.0, 0.0, kNaN, false}};
  for (const auto& c : cases) {
    ForceEngine e = new_engine();
    TelemetrySnapshot s = driving_tick(1);
    s.speed = f32(c.speed);
    s.lat_accel = f32(c.lat);
    s.wheel_angle = f32(c.angle);
    engine_update(e, s, 0.0);
    EXPECT_EQ(e.straight, c.straight) << c.speed << " " << c.lat << " " << c.angle;
  }
}

// 0 to 0.5 rad over 50 ms is 10 rad/s for both rates. A 50.5 ms gap gives 0. A missing angle gives
// 0 and is not kept as a reference, so the next tick also gives 0 despite being only 10 ms later.
TEST(EngineUpdate, AngleRatesOnlyOverTicksAtMost50MsApart) {
  ForceEngine e = new_engine();
  TelemetrySnapshot s = driving_tick(1);
  s.wheel_angle = f32(0.0);
  engine_update(e, s, 0.0);
  s.tick_count = 2;
  s.wheel_angle = f32(0.5);
  engine_update(e, s, 50.0);
  EXPECT_NEAR(e.angle_rate, 10.0, 1e-6);
  EXPECT_NEAR(e.steer_rate, 10.0, 1e-6);
  s.tick_count = 3;
  s.wheel_angle = f32(0.6);
  engine_update(e, s, 100.5);
  EXPECT_EQ(e.angle_rate, 0.0);
  s.tick_count = 4;
  s.wheel_angle = OptionalF32{};
  engine_update(e, s, 110.0);
  EXPECT_EQ(e.angle_rate, 0.0);
  s.tick_count = 5;
  s.wheel_angle = f32(0.7);
  engine_update(e, s, 120.0);  // the missing angle was forgotten
  EXPECT_EQ(e.angle_rate, 0.0);
}

// Feeds the frames of a slip preview, which slide the car the way the texture
// detector learns and then flags a new slip.
void feed_until_slip(ForceEngine& e) {
  DemoState demo = new_demo_state(1, EffectKind::kSlip, {}, 0.075, FeelPreset::kOff);
  for (std::uint32_t i = 0; i < 2000 && e.this_lap.slips == 0; ++i) {
    demo.tick = i;
    const double t_s = static_cast<double>(i) / 60.0;
    engine_update(e, demo_frame(demo, t_s), t_s * 1000.0);
  }
  ASSERT_GT(e.this_lap.slips, 0U) << "the slide frames never flagged a slip";
}

// With slip 0.5, cap 1 and the default pulse unit, the slip takes slot 0 at 0.05625. Its index is
// still 0, so no sample has played, and slot 1 stays empty.
TEST(EngineUpdate, SlipPulseSizedByUnitAndCap) {
  ForceEngine e = new_engine();
  e.slip = 0.5;
  e.cap = 1.0;
  feed_until_slip(e);
  EXPECT_EQ(e.pulses[0].kind, PulseKind::kSlip);
  EXPECT_DOUBLE_EQ(e.pulses[0].amplitude, 0.05625);
  EXPECT_EQ(e.pulses[0].index, 0U);
  EXPECT_EQ(e.pulses[1].kind, PulseKind::kEmpty);
}

TEST(EngineUpdate, SlipWithAllSlotsBusyIsLostButCounted) {
  ForceEngine e = new_engine();
  e.slip = 0.5;
  e.cap = 1.0;
  // These gas pulses are due at 1e12 ms, so none starts or frees its slot before the slip arrives.
  for (int i = 0; i < 4; ++i) {
    queue_pulse(e.pulses, PulseKind::kGas, 1e12, 0.01);
  }
  // The slip is counted once, yet no gas pulse is replaced: every slot still holds kGas.
  feed_until_slip(e);
  EXPECT_EQ(e.this_lap.slips, 1U);
  for (const PulseSlot& slot : e.pulses) {
    EXPECT_EQ(slot.kind, PulseKind::kGas);
  }
}

TEST(EngineUpdate, CuePulseSizeIsBoundedByTheCap) {
  ForceEngine e = new_engine();
  Corner corner;
  corner.id = 7;
  corner.from_m = 0.0;
  corner.to_m = 80.0;
  corner.brake_m = 20.0;
  // The only corner runs 0 to 80 m and has its brake point at 20 m. The demo's brake cue frames
  // are fed for up to 60 frames until slot 0 holds a pulse. The cue count lands in cues_played[0].
  e.cues = load_cues(1000.0, 3.0, kBrakeCueBit, std::span<const Corner>(&corner, 1));
  e.pulse_unit = 0.12;
  e.cap = 0.4;
  DemoState demo = new_demo_state(1, EffectKind::kCueBrake, {}, 0.075, FeelPreset::kOff);
  for (std::uint32_t i = 0; i < 60 && e.pulses[0].kind == PulseKind::kEmpty; ++i) {
    demo.tick = i;
    const double t_s = static_cast<double>(i) / 60.0;
    engine_update(e, demo_frame(demo, t_s), t_s * 1000.0);
  }
  ASSERT_EQ(e.pulses[0].kind, PulseKind::kBrake);
  EXPECT_DOUBLE_EQ(e.pulses[0].amplitude, 0.12);  // min(0.36, 0.15, 0.3 x 0.4)
  EXPECT_EQ(e.this_lap.cues_played[0], 1U);
}

// Ticks of lap 1 build up samples. The first tick reporting lap 2 starts a new this_lap and moves
// the finished lap into last_lap.
TEST(EngineUpdate, LapChangeClosesTheLap) {
  ForceEngine e = new_engine();
  vxtest::drive(e, driving_tick(0), 0, 10);
  EXPECT_EQ(e.this_lap.lap, 1);
  EXPECT_GT(e.this_lap.samples, 0U);
  TelemetrySnapshot next = driving_tick(0);
  next.lap = i32(2);
  vxtest::drive(e, next, 10, 3);
  EXPECT_EQ(e.this_lap.lap, 2);
  ASSERT_TRUE(e.last_lap);
  EXPECT_EQ(e.last_lap->lap, 1);
}

// new_car_engine keeps each user setting and starts the learned and lap state afresh. A core peak
// of 200 is cut to 120 and 1 is raised to 4; missing or NaN peaks keep the 40 default and do not
// mark peak_from_core. Gains above 150 are cut, while 0 or negative gains leave no core_gain.
TEST(NewCarEngine, CarriesTheSettingsAndTakesTheCoresFigures) {
  ForceEngine old = new_engine();
  old.texture_settings.preset = FeelPreset::kSoft;
  old.car_settings.shift = 1.5;
  old.power = 0.3;
  old.damping = 0.4;
  old.slip = 1.2;
  old.impact = false;
  old.auto_on = true;
  old.detail = 0.5;
  old.corner_bumps = 0.7;
  old.cues.strength = 1.5;
  // 700 ticks with auto_on give the old engine a history, an update stamp, lap samples and an auto
  // gain, which the new engine must not inherit.
  vxtest::drive(old, driving_tick(0), 0, 700);

  const struct {
    std::optional<double> peak, gain;
    double expected_peak;
    bool from_core;
    std::optional<double> expected_gain;
  } cases[] = {
      {200.0, 20.0, 120.0, true, 20.0},       {std::nullopt, std::nullopt, 40.0, false, std::nullopt},
      {kNaN, 0.0, 40.0, false, std::nullopt}, {1.0, 300.0, 4.0, true, 150.0},
      {30.0, -5.0, 30.0, true, std::nullopt},
  };
  for (const auto& c : cases) {
    const ForceEngine e = new_car_engine(old, c.peak, c.gain);
    EXPECT_EQ(e.peak_nm, c.expected_peak);
    EXPECT_EQ(e.peak_from_core, c.from_core);
    EXPECT_EQ(e.core_gain, c.expected_gain);
    EXPECT_EQ(e.texture_settings.preset, FeelPreset::kSoft);
    EXPECT_EQ(e.car_settings.shift, 1.5);
    EXPECT_EQ(e.power, 0.3);
    EXPECT_EQ(e.damping, 0.4);
    EXPECT_EQ(e.slip, 1.2);
    EXPECT_FALSE(e.impact);
    EXPECT_TRUE(e.auto_on);
    EXPECT_EQ(e.detail, 0.5);
    EXPECT_EQ(e.corner_bumps, 0.7);
    EXPECT_EQ(e.cues.strength, 1.5);
    EXPECT_EQ(e.hist_count, 0U);
    EXPECT_FALSE(e.update_stamp);
    EXPECT_FALSE(e.auto_gain);
    EXPECT_EQ(e.this_lap.samples, 0U);
  }
}

// These fields are set by hand so that each one is away from its reset value before the call.
TEST(ResetMotion, ForgetsMotionKeepsLearning) {
  ForceEngine e = new_engine();
  e.damping = 1.0;
  e.auto_on = true;
  vxtest::drive(e, driving_tick(0), 0, 700);
  queue_pulse(e.pulses, PulseKind::kBrake, 0.0, 0.1);
  e.power_factor = 0.5;
  e.rough_until_ms = 1.0;
  e.held_base = 0.1;
  e.raw_sign = 1.0;
  const double peak = e.peak_nm;
  const std::uint64_t samples = e.hist_count;
  const double lateral_ema = e.lateral_ema;
  const LapStats lap = e.this_lap;

  // reset_motion must clear the output path, pulses, holds, smoothing and damping state. It keeps
  // the peak, the history count, the lateral average, the lap statistics, the auto gain and the
  // update stamp.
  reset_motion(e);

  EXPECT_FALSE(e.output_stamp);
  EXPECT_FALSE(e.smooth_primed);
  EXPECT_FALSE(any_pulse_busy(e.pulses));
  EXPECT_EQ(e.power_factor, 1.0);
  EXPECT_FALSE(e.rough_until_ms);
  EXPECT_FALSE(e.held_base);
  EXPECT_FALSE(e.corner_base);
  EXPECT_FALSE(e.damping_ms);
  EXPECT_EQ(e.raw_sign, 0.0);
  EXPECT_EQ(e.history_pos, 0U);
  EXPECT_EQ(e.straight_weight, 0.0);
  EXPECT_FALSE(e.straight);
  EXPECT_FALSE(e.corner_angle);
  EXPECT_FALSE(e.damping_angle);

  EXPECT_EQ(e.peak_nm, peak);
  EXPECT_EQ(e.hist_count, samples);
  EXPECT_EQ(e.lateral_ema, lateral_ema);
  EXPECT_EQ(e.this_lap, lap);
  EXPECT_TRUE(e.auto_gain);
  EXPECT_TRUE(e.update_stamp);
}

}  // namespace
}  // namespace vxf
