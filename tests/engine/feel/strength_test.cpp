#include "feel/strength.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/engine.hpp"
#include "support/engine/engine_fixture.hpp"

namespace vxf {
namespace {

using vxtest::kInf;
using vxtest::kNaN;

using vxtest::driving_tick;
using vxtest::f32;

TEST(StrengthCurve, FitZoneAndThresholdOfARatio) {
  const struct {
    double ratio, fit, zone, threshold;
  } cases[] = {
      {kNaN, 1.0, 6.0, 0.9 + 0.09999999999999998 * 6.0},
      {1.5, 1.0, 6.0, 0.9 + 0.09999999999999998 * 6.0},
      {2.0, 1.0, (2.0 - 0.9) / 0.09999999999999998,
       0.9 + 0.09999999999999998 * ((2.0 - 0.9) / 0.09999999999999998)},
      {2.5, 0.9999999999999998, 16.0, 2.4999999999999996},
      {3.0, 0.8333333333333331, 16.0, 2.4999999999999996},
      {kInf, 1.0, 6.0, 0.9 + 0.09999999999999998 * 6.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(strength_fit(c.ratio), c.fit) << c.ratio;
    EXPECT_EQ(strength_zone(c.ratio), c.zone) << c.ratio;
    EXPECT_EQ(strength_threshold(c.ratio), c.threshold) << c.ratio;
  }
}

// Learns `ticks` driving ticks of a steady torque.
void learn(ForceEngine& e, double torque_nm, int ticks, bool driving = true) {
  const TelemetrySnapshot s = driving_tick(1, torque_nm);
  for (int i = 0; i < ticks; ++i) {
    learn_strength(e, s, driving);
  }
}

TEST(StrengthLearning, The600thSampleSetsThePeakAtOnce) {
  ForceEngine e = new_engine();
  learn(e, 10.0, 599);
  EXPECT_EQ(e.hist_count, 599U);
  EXPECT_EQ(e.peak_nm, 40.0);
  learn(e, 10.0, 1);
  EXPECT_NEAR(e.peak_nm, 10.49, 1e-9);  // bin 20, the top 2 % of its weight
  // Later samples move it by 1/600 down or 1/120 up per tick.
  learn(e, 30.0, 1);
  const double p = torque_percentile(e);
  EXPECT_GT(p, 10.49);
  EXPECT_NEAR(e.peak_nm, 10.49 + (p - 10.49) / 120.0, 1e-9);
}

TEST(StrengthLearning, APeakFromTheCoreIsOnlyMovedGently) {
  ForceEngine e = new_engine();
  e.peak_nm = 30.0;
  e.peak_from_core = true;
  learn(e, 10.0, 600);
  EXPECT_NEAR(e.peak_nm, 30.0 + (10.49 - 30.0) / 600.0, 1e-9);
}

TEST(StrengthLearning, PercentileLimits) {
  const struct { double torque, percentile; } cases[] = {{0.2, 4.0}, {200.0, 120.0}, {-60.0, 60.0 + 0.49}};
  for (const auto& c : cases) {
    ForceEngine e = new_engine();
    learn(e, c.torque, 600);
    EXPECT_NEAR(torque_percentile(e), c.percentile, 1e-9) << c.torque;
    EXPECT_NEAR(e.peak_nm, c.percentile, 1e-9) << c.torque;
  }
  ForceEngine big = new_engine();
  learn(big, 200.0, 1);
  EXPECT_EQ(big.torque_hist[255], 1.0);
}

TEST(StrengthLearning, OnlyDrivingTicksWithTorqueAreSampled) {
  ForceEngine e = new_engine();
  learn(e, 10.0, 601);
  const std::uint64_t count = e.hist_count;
  const double peak = e.peak_nm;
  learn(e, 100.0, 50, false);
  EXPECT_EQ(e.hist_count, count);
  EXPECT_EQ(e.peak_nm, peak);  // the percentile has not moved

  // A tick without torque adds nothing but still pulls the peak toward the percentile.
  e.peak_nm = 20.0;
  TelemetrySnapshot none = driving_tick(1);
  none.torque_count = 0;
  none.wheel_torque = OptionalF32{};
  learn_strength(e, none, true);
  EXPECT_EQ(e.hist_count, count);
  EXPECT_NEAR(e.peak_nm, 20.0 + (10.49 - 20.0) / 600.0, 1e-9);

  // Through the tick update: settling, slow or off-track ticks are not samples.
  ForceEngine f = new_engine();
  TelemetrySnapshot slow = driving_tick(1);
  slow.speed = f32(14.9);
  engine_update(f, slow, 0.0);
  TelemetrySnapshot off = driving_tick(2);
  off.on_track = kBoolFalse;
  engine_update(f, off, 20.0);
  TelemetrySnapshot kerb = driving_tick(3);
  kerb.surface = vxtest::i32(12);
  engine_update(f, kerb, 40.0);
  TelemetrySnapshot settling = driving_tick(4);
  engine_update(f, settling, 60.0);
  EXPECT_EQ(f.hist_count, 0U);
  TelemetrySnapshot later = driving_tick(5);
  engine_update(f, later, 340.0);
  EXPECT_EQ(f.hist_count, 1U);
}

TEST(StrengthLearning, TickTorqueIsTheMeanOfItsSubSamples) {
  ForceEngine e = new_engine();
  TelemetrySnapshot s = driving_tick(1);
  s.torque_count = 2;
  s.torque_samples = {3.0F, 4.0F, 100.0F, 100.0F, 100.0F, 100.0F};
  learn_strength(e, s, true);
  EXPECT_EQ(e.torque_hist[7], 1.0);  // mean 3.5 N·m
}

TEST(StrengthLearning, ASustainedCornerCountsOnce) {
  const struct {
    int ticks;
    std::uint32_t corners;
  } cases[] = {{29, 0}, {30, 1}, {100, 1}};
  for (const auto& c : cases) {
    ForceEngine e = new_engine();
    TelemetrySnapshot s = driving_tick(1);
    s.lat_accel = f32(0.3 * 9.81);
    learn_strength(e, s, true);
    s.lat_accel = f32(1.2 * 9.81);
    for (int i = 0; i < c.ticks; ++i) {
      learn_strength(e, s, true);
    }
    EXPECT_EQ(e.corners, c.corners) << c.ticks;
    EXPECT_TRUE(e.lateral_seen);
  }
  // Another corner needs the car to straighten up first.
  ForceEngine e = new_engine();
  TelemetrySnapshot s = driving_tick(1);
  for (const double g : {1.2, 0.7, 1.2, 0.4, 1.2}) {
    s.lat_accel = f32(g * 9.81);
    for (int i = 0; i < 40; ++i) {
      learn_strength(e, s, true);
    }
  }
  EXPECT_EQ(e.corners, 2U);
}

// Runs strength steps every 360 Hz sub-step for `seconds`.
StrengthStep run_gain(ForceEngine& e, double& ts, double seconds, double max_force = 10.0, double cap = 1.0) {
  StrengthStep step;
  const int steps = static_cast<int>(seconds * 360.0);
  for (int i = 0; i < steps; ++i) {
    const double next = ts + vxtest::kSubstepMs;
    step = step_strength(e, max_force, cap, next, next - ts);
    ts = next;
  }
  return step;
}

TEST(AutomaticGain, FreshEngineStartsAtTheCoreGain) {
  ForceEngine e = new_engine();
  e.auto_on = true;
  e.core_gain = 20.0;
  double ts = 0.0;
  const StrengthStep step = run_gain(e, ts, 1.0 / 360.0);
  EXPECT_EQ(e.auto_gain, 20.0);
  EXPECT_EQ(e.shown_gain, 20.0);
  EXPECT_FALSE(e.fresh);
  EXPECT_DOUBLE_EQ(step.multiplier, 10.0 / 20.0);
}

TEST(AutomaticGain, TurnedOnWhileDrivingStartsFromTheScaleAndMovesTwoPercentPerSecond) {
  ForceEngine e = new_engine();
  double ts = 0.0;
  run_gain(e, ts, 1.0);
  EXPECT_FALSE(e.auto_gain);
  e.auto_on = true;
  run_gain(e, ts, 1.0 / 360.0);
  ASSERT_TRUE(e.auto_gain);
  EXPECT_DOUBLE_EQ(*e.auto_gain, 10.0);  // the plain scale: max force x cap
  run_gain(e, ts, 10.0);
  EXPECT_NEAR(*e.auto_gain, 10.0 * std::exp(0.02 * 10.0), 1e-3);  // aiming at 50 from below

  // Settled on a learned peak of 16 N·m (goal 20): falls at 2 % per second.
  ForceEngine f = new_engine();
  f.auto_on = true;
  f.peak_from_core = true;
  f.peak_nm = 16.0;
  f.fresh = false;
  f.auto_gain = 30.0;
  double t2 = 0.0;
  run_gain(f, t2, 5.0);
  EXPECT_NEAR(*f.auto_gain, 30.0 * std::exp(-0.02 * 5.0), 1e-3);
}

TEST(AutomaticGain, ReachingTheLimitRaisesTheGainAndHoldsIt) {
  ForceEngine e = new_engine();
  e.auto_on = true;
  e.core_gain = 20.0;
  double ts = 0.0;
  run_gain(e, ts, 1.0 / 360.0);
  e.over_limit = true;
  run_gain(e, ts, 1.0);
  EXPECT_NEAR(*e.auto_gain, 20.0 * std::exp(0.25), 1e-2);
  ASSERT_TRUE(e.gain_hold);
  EXPECT_NEAR(e.gain_hold->until_ms, ts + 60000.0, 1e-6);
  // The hold keeps the raised gain while the aim is lower.
  e.over_limit = false;
  const double raised = *e.auto_gain;
  run_gain(e, ts, 30.0);
  EXPECT_DOUBLE_EQ(*e.auto_gain, raised);
  run_gain(e, ts, 40.0);
  EXPECT_LT(*e.auto_gain, raised);
  EXPECT_FALSE(e.gain_hold);
}

TEST(AutomaticGain, TurningItOffHandsBackToThePlainScale) {
  const struct {
    double max_force;  // plain scale = max force with cap 1 and ratio 1.5
    double gain;
  } cases[] = {{10.0, 12.0}, {10.0, 8.0}, {2.0, 6.0}, {180.0, 140.0}};
  for (const auto& c : cases) {
    ForceEngine e = new_engine();
    e.fresh = false;
    e.auto_gain = c.gain;
    double ts = 0.0;
    for (int i = 0; i < 600 && e.auto_gain; ++i) {
      run_gain(e, ts, 1.0, c.max_force);
    }
    EXPECT_FALSE(e.auto_gain) << "scale " << c.max_force << " gain " << c.gain;
    EXPECT_FALSE(e.shown_gain);
    EXPECT_FALSE(e.gain_settling);
  }
}

TEST(AutomaticGain, RatioFollowsThePercentileSlowly) {
  ForceEngine e = new_engine();
  learn(e, 30.0, 600);
  ASSERT_NEAR(e.peak_nm, 30.49, 1e-9);
  double ts = 0.0;
  StrengthStep first = run_gain(e, ts, 1.0 / 360.0);
  const double target = e.peak_nm / 10.0;
  EXPECT_DOUBLE_EQ(*e.strength_ratio, target);
  EXPECT_EQ(first.zone, 16.0);
  EXPECT_DOUBLE_EQ(first.multiplier, strength_fit(target));

  // A ratio that starts at 1.5 rises by 1/720 of the gap per step.
  ForceEngine f = new_engine();
  double t2 = 0.0;
  run_gain(f, t2, 1.0 / 360.0);
  EXPECT_EQ(f.strength_ratio, 1.5);
  learn(f, 30.0, 600);
  run_gain(f, t2, 1.0 / 360.0);
  EXPECT_DOUBLE_EQ(*f.strength_ratio, 1.5 + (f.peak_nm / 10.0 - 1.5) / 720.0);
}

TEST(AutomaticGain, GainMovesOverOutputSteps) {
  // The gain's time step is the sub-step time before the output step
  // overwrote it; a zero step would leave the gain where it started.
  ForceEngine e = new_engine();
  e.auto_on = true;
  e.fresh = false;  // starts from the plain scale, 10 N·m, aiming at 50
  vxtest::drive(e, driving_tick(0), 0, 60);
  ASSERT_TRUE(e.auto_gain);
  EXPECT_GT(*e.auto_gain, 10.0 * std::exp(0.02 * 0.9));
}

}  // namespace
}  // namespace vxf
