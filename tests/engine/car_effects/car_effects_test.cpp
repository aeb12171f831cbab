// Car effects: gear ratios, lock-up, wheelspin, shifts, limiter, bumps and
// bump stops, and how the renderer fits them into the head-room.
#include "car_effects/car_effects.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "support/engine/scenario.hpp"

namespace {

using vxtest::f32;
using vxtest::i32;
using vxtest::kTickMs;
using vxtest::TickClock;

// in_gear drives at 20 m/s, as the shift test's 6000 / 20 shows, so third gear at this ratio runs
// 250 * 20 = 5000 rpm.
constexpr double kRatio = 250.0;  // rpm per m/s of the test car's third gear

class CarEffects : public ::testing::Test {
 protected:
  // Advances the clock one tick, runs detection on the snapshot and returns that tick's time in ms
  // for timing checks.
  double tick(vxf::TelemetrySnapshot s) {
    const double t = clock_.next(s);
    vxf::detect_car_effects(state_, s, t, settings_, 0.075, 1.0, lap_);
    return t;
  }

  // Braking in third with the wheels turning `slip` off the road speed.
  vxf::TelemetrySnapshot braking(double slip) {
    // slip -0.3 gives 250 * 0.7 * 20 = 3500 rpm against the 5000 that road speed predicts, wheels
    // turning slower than the road.
    vxf::TelemetrySnapshot s = vxtest::in_gear(3, kRatio * (1.0 + slip));
    s.throttle = f32(0.0);
    s.brake = f32(0.6);
    return s;
  }

  vxf::TelemetrySnapshot powering(double slip) {
    vxf::TelemetrySnapshot s = vxtest::in_gear(3, kRatio * (1.0 + slip));
    s.throttle = f32(1.0);
    return s;
  }

  // By default teaches kRatioKnownSamples samples, the 120 that the next test shows as the
  // threshold.
  void learn_third(std::uint32_t samples = vxf::kRatioKnownSamples) {
    vxtest::teach_gear(state_, clock_, lap_, 3, kRatio, samples, settings_);
  }

  vxf::CarEffectState state_{};
  vxf::CarEffectSettings settings_{};
  vxf::LapStats lap_;
  TickClock clock_;
};

TEST_F(CarEffects, SlipOnlyOnceTheGearHas120Samples) {
  // At 119 samples, two braking ticks, enough for a lock-up otherwise, leave slip unset and count
  // none.
  learn_third(119);
  tick(braking(-0.3));
  EXPECT_FALSE(state_.slip.has_value());
  EXPECT_FALSE(vxf::gear_ratio_known(state_, 3).known);
  tick(braking(-0.3));
  EXPECT_EQ(lap_.lockups, 0U);

  learn_third(120);
  const vxf::KnownRatio known = vxf::gear_ratio_known(state_, 3);
  EXPECT_TRUE(known.known);
  EXPECT_NEAR(known.ratio, kRatio, 1e-3);
  tick(braking(-0.3));
  ASSERT_TRUE(state_.slip.has_value());
  EXPECT_NEAR(*state_.slip, -0.3, 1e-4);
}

TEST_F(CarEffects, ALearnedRatioIgnoresFarSamplesAndCreepsTowardNearOnes) {
  learn_third();
  const double before = state_.ratios[2].ratio;
  // 5% off the learned ratio is ignored; 2% off moves it by a fortieth of the gap (0.02 / 40 =
  // 0.0005), and the count stays at 120.
  tick(vxtest::in_gear(3, before * 1.05));
  EXPECT_EQ(state_.ratios[2].ratio, before);
  tick(vxtest::in_gear(3, before * 1.02));
  EXPECT_NEAR(state_.ratios[2].ratio, before * 1.0005, 1e-3);
  EXPECT_EQ(state_.ratios[2].samples, 120U);
}

TEST_F(CarEffects, NoLearningOnTheClutchSlidingOrOffThrottle) {
  vxf::TelemetrySnapshot clutch = vxtest::in_gear(3, kRatio);
  clutch.clutch = f32(0.5);
  vxf::TelemetrySnapshot sliding = vxtest::in_gear(3, kRatio);
  // Sideways speed of 20 * tan(16°) at 20 m/s forward gives a 16 degree slide; 57.2957... is
  // degrees per radian.
  sliding.velocity_y = f32(20.0 * std::tan(16.0 / 57.29577951308232));
  vxf::TelemetrySnapshot coasting = vxtest::in_gear(3, kRatio);
  // Throttle at 0.1 counts as off throttle, so no sample is taken.
  coasting.throttle = f32(0.1);
  for (const auto& s : {clutch, sliding, coasting}) {
    for (int i = 0; i < 20; ++i) {
      tick(s);
    }
  }
  EXPECT_EQ(state_.ratios[2].samples, 0U);
}

TEST_F(CarEffects, LockupNeedsTwoTicksAndLastsSixtyMs) {
  learn_third();
  tick(braking(-0.2));
  EXPECT_FALSE(state_.lock_active);
  const double start = tick(braking(-0.2));
  EXPECT_TRUE(state_.lock_active);
  EXPECT_EQ(lap_.lockups, 1U);
  // Slip 0.2 gives (0.2 - 0.14) / 0.11 ≈ 0.545, a level rising from 0.14 slip and reaching 1 at
  // 0.25.
  EXPECT_NEAR(state_.lock_level, (0.2 - 0.14) / 0.11, 1e-3);
  // Grip is back at once, yet the lock-up holds for its 60 ms.
  double t = start;
  while (t < start + 60.0) {
    EXPECT_TRUE(state_.lock_active) << t - start;
    t = tick(braking(0.0));
  }
  EXPECT_FALSE(state_.lock_active);
  EXPECT_EQ(state_.lock_level, 0.0);
  // Ticks are 50/3 ms (nine make 150 ms below), so the lock-up holds on the start tick and the
  // ticks at about 16.7, 33.3 and 50 ms: four ticks of lock time.
  EXPECT_NEAR(lap_.lock_s, 4.0 * kTickMs / 1000.0, 1e-12);
}

TEST_F(CarEffects, WheelspinNeedsThreeTicksAndLastsEightyMs) {
  learn_third();
  // Two ticks at 10% slip under full throttle are not yet wheelspin; the third starts it.
  tick(powering(0.1));
  tick(powering(0.1));
  EXPECT_FALSE(state_.spin_active);
  const double start = tick(powering(0.1));
  EXPECT_TRUE(state_.spin_active);
  EXPECT_EQ(lap_.spins, 1U);
  double t = start;
  while (t < start + 80.0) {
    EXPECT_TRUE(state_.spin_active);
    t = tick(powering(0.0));
  }
  EXPECT_FALSE(state_.spin_active);
}

TEST_F(CarEffects, ShiftsKickByDirectionAndRevs) {
  settings_.shift = 1.0;
  settings_.redline_rpm = 7500.0;
  struct Case {
    std::int32_t from;
    std::int32_t to;
    double rpm_after;
    double amplitude;
  };
  // An upshift kicks at 0.03, a downshift landing at 7200 rpm (96% of the 7500 redline) at 0.06,
  // and one landing at 6000 rpm at 0.03 again.
  for (const Case c : {Case{3, 4, 5000.0, 0.03}, Case{4, 3, 7200.0, 0.06}, Case{4, 3, 6000.0, 0.03}}) {
    // Only the state is reset per case, so lap_ counts all three shifts.
    state_ = vxf::CarEffectState{};
    for (int i = 0; i < 3; ++i) {
      // 6000 / 20 as the ratio gives exactly the 6000 rpm checked as rpm_before.
      tick(vxtest::in_gear(c.from, 6000.0 / 20.0));
    }
    vxf::TelemetrySnapshot s = vxtest::in_gear(c.to, 0.0);
    s.rpm = f32(c.rpm_after);
    tick(s);
    ASSERT_TRUE(state_.shift_event.has_value());
    EXPECT_EQ(state_.shift_event->gear_from, c.from);
    EXPECT_DOUBLE_EQ(state_.shift_event->rpm_before, 6000.0);
    EXPECT_TRUE(state_.pulses[0].busy);
    EXPECT_EQ(state_.pulses[0].length, vxf::kShiftPulseLength);
    EXPECT_NEAR(state_.pulses[0].amplitude, c.amplitude, 1e-12) << c.from << " to " << c.to;
  }
  EXPECT_EQ(lap_.shifts, 3U);
}

TEST_F(CarEffects, ALongNeutralIsNoShift) {
  // Fifteen neutral ticks (250 ms) between third and fourth still count as one shift; sixteen
  // (about 267 ms) do not.
  for (const std::uint32_t neutral : {15U, 16U}) {
    state_ = vxf::CarEffectState{};
    lap_ = vxf::LapStats{};
    tick(vxtest::in_gear(3, kRatio));
    for (std::uint32_t i = 0; i < neutral; ++i) {
      tick(vxtest::in_gear(0, kRatio));
    }
    tick(vxtest::in_gear(4, kRatio));
    EXPECT_EQ(lap_.shifts, neutral < 16 ? 1U : 0U) << neutral;
  }
}

TEST_F(CarEffects, ReverseOrMissingGearForgetsTheTracker) {
  // Going through reverse from 3 to 2, then through a tick with no gear from 2 to 1, counts no
  // shift.
  tick(vxtest::in_gear(3, kRatio));
  tick(vxtest::in_gear(-1, kRatio));
  tick(vxtest::in_gear(2, kRatio));
  vxf::TelemetrySnapshot no_gear = vxtest::in_gear(2, kRatio);
  no_gear.gear = vxf::OptionalI32{};
  tick(no_gear);
  EXPECT_TRUE(state_.missing.shift);
  tick(vxtest::in_gear(1, kRatio));
  EXPECT_EQ(lap_.shifts, 0U);
}

TEST_F(CarEffects, DownshiftRevsFollowTheKnownRatios) {
  // Second gear taught at twice third's ratio, so the same 20 m/s gives 500 * 20 = 10000 rpm, the
  // expected revs after the downshift, taken from ratios and not from the lagging rpm.
  vxtest::teach_gear(state_, clock_, lap_, 2, 2.0 * kRatio, 120);
  learn_third();
  tick(vxtest::in_gear(3, kRatio));                       // 5000 rpm
  vxf::TelemetrySnapshot s = vxtest::in_gear(2, kRatio);  // the engine has not caught up yet
  tick(s);
  ASSERT_TRUE(state_.shift_event.has_value());
  EXPECT_NEAR(state_.shift_event->rpm_after, 10000.0, 5.0);
}

TEST_F(CarEffects, LimiterRunsFromNinetyNinePercentOfTheRedline) {
  // 99% of 7000 is 6930, so 6929 stays below and 6930 starts the limiter.
  settings_.redline_rpm = 7000.0;
  settings_.limiter = 1.0;
  vxf::TelemetrySnapshot below = vxtest::in_gear(4, 0.0);
  below.rpm = f32(6929.0);
  tick(below);
  EXPECT_FALSE(state_.limiter_until_ms.has_value());
  vxf::TelemetrySnapshot at = below;
  at.rpm = f32(6930.0);
  const double start = tick(at);
  tick(at);
  EXPECT_DOUBLE_EQ(state_.limiter_start_ms, start);
  // The end runs 80 ms past the last tick at the limit, start + kTickMs, and both ticks count as
  // limiter time.
  EXPECT_DOUBLE_EQ(*state_.limiter_until_ms, start + kTickMs + 80.0);
  EXPECT_NEAR(lap_.limiter_s, 2.0 * kTickMs / 1000.0, 1e-12);
  vxf::render_car_effects(state_, start + 30.0, settings_, 0.0, 0.075, 1.0);
  EXPECT_TRUE(state_.acting.limiter);
  // With no redline the limiter input is reported as missing.
  settings_.redline_rpm.reset();
  tick(at);
  EXPECT_TRUE(state_.missing.limiter);
}

// Level ground at speed, with a spike of vertical acceleration on chosen ticks.
vxf::TelemetrySnapshot road(double vertical_g = 0.0) {
  vxf::TelemetrySnapshot s = vxtest::on_track(30.0);
  // vertical_g is added to 1 g, so road(2.0) is a 3 g spike.
  s.vert_accel = f32(vxtest::kGravity * (1.0 + vertical_g));
  return s;
}

TEST_F(CarEffects, BumpsLessThan200MsApartCountOnce) {
  settings_.bumps = 1.0;
  struct Case {
    int ticks_apart;
    std::uint32_t counted;
  };
  // Spikes 150 ms apart count once, 200 ms apart twice; the last amplitude check then sees the
  // full 0.075 for a 2 g rise.
  for (const Case c : {Case{9, 1}, Case{12, 2}}) {  // 150 ms, 200 ms
    state_ = vxf::CarEffectState{};
    lap_ = vxf::LapStats{};
    for (int i = 0; i < 3; ++i) {
      tick(road());
    }
    tick(road(2.0));
    for (int i = 1; i < c.ticks_apart; ++i) {
      tick(road());
    }
    tick(road(2.0));
    EXPECT_EQ(lap_.bumps, c.counted) << c.ticks_apart;
  }
  EXPECT_NEAR(state_.pulses[0].amplitude, 0.075, 1e-6);
}

TEST_F(CarEffects, BumpLevelGrowsWithTheRiseAboveTheRecentFloor) {
  settings_.bumps = 1.0;
  tick(road(0.5));
  tick(road(-0.2));
  tick(road(0.3));
  tick(road(1.3));  // 1.5 above the floor of -0.2
  ASSERT_EQ(lap_.bumps, 1U);
  // A 1.5 g rise gives 0.75 of 0.075, while the 2 g rise above gives the whole 0.075.
  EXPECT_NEAR(state_.pulses[0].amplitude, 0.075 * 0.75, 1e-6);
}

TEST_F(CarEffects, NoBumpsOnRumbleStripsGrassOrWhenSlow) {
  // Unary + turns each capture-less lambda into a function pointer so the braced list has one
  // element type.
  for (const auto& make : {+[] {
                             vxf::TelemetrySnapshot s = road(2.0);
                             // Surfaces 11 and 27 and a speed just under 15 each block the 3 g
                             // spike; a plain road tick comes before each case.
                             s.surface = i32(11);
                             return s;
                           },
                           +[] {
                             vxf::TelemetrySnapshot s = road(2.0);
                             s.surface = i32(27);
                             return s;
                           },
                           +[] {
                             vxf::TelemetrySnapshot s = road(2.0);
                             s.speed = f32(14.9);
                             return s;
                           }}) {
    tick(road());
    tick(make());
  }
  EXPECT_EQ(lap_.bumps, 0U);
}

// Drives `ticks` ticks with the LF shock mostly at 1 cm, first at 5 cm to set
// the peak and at 5 cm again on the last tick.
std::uint32_t bump_stop_hits(std::uint32_t ticks, std::int32_t last_surface) {
  vxf::CarEffectState state{};
  vxf::LapStats lap;
  TickClock clock;
  for (std::uint32_t i = 1; i <= ticks; ++i) {
    vxf::TelemetrySnapshot s = road();
    // Without vertical acceleration, only the shock deflection can give a bump here.
    s.vert_accel = vxf::OptionalF32{};
    const bool deep = i == 1 || i == ticks;
    s.shock_defl = vxf::ShockDeflections{1, deep ? 0.05F : 0.01F, 0.01F, 0.01F, 0.01F};
    if (i == ticks) {
      s.surface = i32(last_surface);
    }
    vxf::detect_car_effects(state, s, clock.next(s), vxf::CarEffectSettings{}, 0.075, 1.0, lap);
  }
  EXPECT_FALSE(state.missing.bumps);
  EXPECT_EQ(state.bumps.driven_ticks, ticks);
  EXPECT_FLOAT_EQ(static_cast<float>(state.bumps.stop_peaks[0]), 0.05F);
  return lap.bumps;
}

TEST(BumpStops, AreReportedFromThe1800thDrivenTickOnSmoothGround) {
  // 1799 ticks report nothing, 1800 on surface 1 report one hit, 1800 ending on surface 12 report
  // none.
  EXPECT_EQ(bump_stop_hits(1799, 1), 0U);
  EXPECT_EQ(bump_stop_hits(1800, 1), 1U);
  EXPECT_EQ(bump_stop_hits(1800, 12), 0U);
}

TEST_F(CarEffects, MissingInputsAreReported) {
  tick(vxf::TelemetrySnapshot{});
  // An empty snapshot flags all five effects missing; a car on track with a redline set clears
  // every flag.
  EXPECT_EQ(state_.missing, (vxf::CarEffectFlags{true, true, true, true, true}));
  settings_.redline_rpm = 7000.0;
  tick(vxtest::on_track());
  EXPECT_EQ(state_.missing, vxf::CarEffectFlags{});
}

TEST_F(CarEffects, EffectsFitIntoTheHeadRoomAboveTheOutput) {
  // All five gains are 2.0 with every effect started, rendered at 360 points over one second.
  settings_ = vxf::CarEffectSettings{7000.0, 2.0, 2.0, 2.0, 2.0, 2.0};
  state_.lock_active = true;
  state_.lock_level = 1.0;
  state_.spin_active = true;
  state_.spin_level = 1.0;
  state_.limiter_until_ms = 1e9;
  state_.pulses[0] = vxf::CarPulse{true, vxf::kBumpPulseLength, 0.13, 0};
  state_.pulses[1] = vxf::CarPulse{true, vxf::kShiftPulseLength, 0.12, 0};
  double largest = 0.0;
  for (int i = 0; i < 360; ++i) {
    const double r = vxf::render_car_effects(state_, i * 1000.0 / 360.0, settings_, 0.95, 0.12, 1.0);
    largest = std::max(largest, std::abs(r));
    if (i == 0) {
      EXPECT_EQ(state_.acting, (vxf::CarEffectFlags{true, true, true, true, true}));
    }
  }
  // 0.05 is what an output of 0.95 leaves below 1.0, so the sum of effects stays within it.
  EXPECT_LE(largest, 0.05 + 1e-12);
  EXPECT_GT(largest, 0.01);
  EXPECT_FALSE(state_.pulses[0].busy);
  // An output above 1, a NaN output or a last argument of 0 each give exactly 0.
  EXPECT_EQ(vxf::render_car_effects(state_, 1001.0, settings_, 1.2, 0.12, 1.0), 0.0);
  EXPECT_EQ(vxf::render_car_effects(state_, 1002.0, settings_, std::nan(""), 0.12, 1.0), 0.0);
  EXPECT_EQ(vxf::render_car_effects(state_, 1003.0, settings_, 0.0, 0.12, 0.0), 0.0);
}

TEST_F(CarEffects, APulseIsOneCosineCycle) {
  // The 9.0 in the expected formula is the pulse length; each step samples mid-step at i + 0.5, so
  // a full cosine sums to 0 and the pulse ends idle.
  state_.pulses[0] = vxf::CarPulse{true, vxf::kShiftPulseLength, 0.05, 0};
  double sum = 0.0;
  for (std::uint64_t i = 0; i < vxf::kShiftPulseLength; ++i) {
    const double r = vxf::render_car_effects(state_, static_cast<double>(i), settings_, 0.0, 0.075, 1.0);
    EXPECT_NEAR(r, 0.05 * std::cos(2.0 * M_PI * (static_cast<double>(i) + 0.5) / 9.0), 1e-12);
    sum += r;
  }
  EXPECT_NEAR(sum, 0.0, 1e-12);
  EXPECT_FALSE(state_.pulses[0].busy);
}

TEST_F(CarEffects, MotionResetKeepsWhatWasLearned) {
  learn_third();
  tick(braking(-0.2));
  tick(braking(-0.2));
  ASSERT_TRUE(state_.lock_active);
  // Clears motion such as the lock-up and gear tracker but keeps learned ratios and driven ticks;
  // gears 0 and 11 are never reported known.
  vxf::reset_car_effect_motion(state_);
  EXPECT_FALSE(state_.lock_active);
  EXPECT_FALSE(state_.gear.known);
  EXPECT_TRUE(vxf::gear_ratio_known(state_, 3).known);
  EXPECT_GT(state_.bumps.driven_ticks, 0U);
  EXPECT_FALSE(vxf::gear_ratio_known(state_, 0).known);
  EXPECT_FALSE(vxf::gear_ratio_known(state_, 11).known);
}

}  // namespace
