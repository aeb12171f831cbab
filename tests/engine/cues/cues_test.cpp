// Track cues: the cue set, zones, the three cues and their thinning.
#include "cues/cues.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "support/engine/scenario.hpp"

namespace {

using vxtest::CueDriver;
using vxtest::f32;

// Lap length in metres for every test here unless a test passes its own.
constexpr double kLap = 1000.0;
constexpr std::uint32_t kBrakeOnly = 0x000001;
constexpr std::uint32_t kGasOnly = 0x000100;
constexpr std::uint32_t kRewardOnly = 0x010000;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Zone 100..300: braking point at 150, apex at 190, back on the gas at 220.
vxf::Corner hairpin() {
  vxf::Corner c;
  c.id = 7;
  c.from_m = 100.0;
  c.to_m = 300.0;
  c.brake_m = 150.0;
  c.gas_m = 220.0;
  c.min_m = 190.0;
  c.min_mps = 20.0;
  return c;
}

// Strength is fixed at 1.0, so only the enables mask and the corners vary between tests.
vxf::CueTrack track_of(std::uint32_t enables, const std::vector<vxf::Corner>& corners, double length = kLap) {
  return vxf::load_cues(length, 1.0, enables, corners);
}

struct LoadCase {
  double length;
  double strength;
  // Expected number of corners kept, either 0 or 1 here.
  std::uint64_t corners;
  double stored_strength;
};

// Strength that is zero, negative, infinite or NaN leaves an empty set with strength 0. So do a
// 100 m lap, which the hairpin's 100..300 zone does not fit, and an infinite lap. A strength of
// 5.0 is stored as 2.0, while 0.5 is kept as given.
TEST(LoadCues, RefusesUnusableSets) {
  const std::vector<vxf::Corner> one{hairpin()};
  for (const LoadCase c :
       {LoadCase{kLap, 0.0, 0, 0.0}, LoadCase{kLap, -1.0, 0, 0.0}, LoadCase{kLap, kInf, 0, 0.0},
        LoadCase{kLap, std::nan(""), 0, 0.0}, LoadCase{100.0, 1.0, 0, 0.0}, LoadCase{kInf, 1.0, 0, 0.0},
        LoadCase{kLap, 5.0, 1, 2.0}, LoadCase{kLap, 0.5, 1, 0.5}}) {
    const vxf::CueTrack track = vxf::load_cues(c.length, c.strength, kBrakeOnly | kGasOnly, one);
    SCOPED_TRACE(testing::Message() << c.length << " " << c.strength);
    EXPECT_EQ(track.count, c.corners);
    EXPECT_EQ(track.strength, c.stored_strength);
    // The brake and gas flags follow whether any corner was kept. Reward stays off because the
    // mask leaves it out.
    EXPECT_EQ(track.brake, c.corners > 0);
    EXPECT_EQ(track.gas, c.corners > 0);
    EXPECT_FALSE(track.reward);
  }
}

// Of the seven corners below, only the zone wrapping over the line (900..50, id 1) and the bare
// zone ending exactly at the lap length (id 2) are expected to survive, in the order given. The
// others fail because a zone end or a gas point lies past 1000, the zone start is negative, the
// minimum speed is zero, or the braking point is NaN.
TEST(LoadCues, DropsCornersThatFailTheChecks) {
  std::vector<vxf::Corner> corners;
  auto with = [](auto change) {
    vxf::Corner c = hairpin();
    change(c);
    return c;
  };
  corners.push_back(with([](vxf::Corner& c) { c.to_m = 1000.5; }));
  corners.push_back(with([](vxf::Corner& c) { c.from_m = -1.0; }));
  corners.push_back(with([](vxf::Corner& c) { c.min_mps = 0.0; }));
  corners.push_back(with([](vxf::Corner& c) { c.brake_m = std::nan(""); }));
  corners.push_back(with([](vxf::Corner& c) { c.gas_m = 1001.0; }));
  corners.push_back(with([](vxf::Corner& c) {
    c.from_m = 900.0;
    c.to_m = 50.0;
    c.id = 1;
  }));
  corners.push_back(with([](vxf::Corner& c) {
    // With every point and the minimum speed cleared, the corner is only a zone.
    c.brake_m.reset();
    c.gas_m.reset();
    c.min_m.reset();
    c.min_mps.reset();
    c.to_m = 1000.0;
    c.id = 2;
  }));
  const vxf::CueTrack track = track_of(kRewardOnly, corners);
  ASSERT_EQ(track.count, 2U);
  EXPECT_EQ(track.corners[0].id, 1);
  EXPECT_EQ(track.corners[1].id, 2);
}

TEST(LoadCues, KeepsThirtyTwoCorners) {
  std::vector<vxf::Corner> corners(40, hairpin());
  for (std::size_t i = 0; i < corners.size(); ++i) {
    corners[i].id = static_cast<std::int32_t>(i);
  }
  corners[3].min_mps = -2.0;  // left out, so the 33rd valid corner is the 34th given
  const vxf::CueTrack track = track_of(kBrakeOnly, corners);
  EXPECT_EQ(track.count, 32U);
  // Slots 0..2 hold ids 0..2 and slots 3..31 hold ids 4..32, so the last kept id is 32 and ids
  // 33..39 are left out.
  EXPECT_EQ(track.corners[31].id, 32);
}

struct ZoneCase {
  double from;
  double to;
  double position;
  bool inside;
  // Expected distance into the zone measured along the lap from its start, counting across the
  // line.
  double into;
};

// A zone from the line to the full lap length wraps to zero length too.
TEST(Zones, WrapOverTheLineAndZeroLengthNeverHolds) {
  // On a 5000 m lap, zone 4900..100 holds 4950 (50 m in) and 50 (100 m to the line plus 50 = 150).
  // It does not hold 101 or 4898, which shows the start is inclusive and the end exclusive. The
  // zones 300..300 and 0..5000 never hold any position.
  for (const ZoneCase c : {ZoneCase{4900, 100, 4950, true, 50}, ZoneCase{4900, 100, 50, true, 150},
                           ZoneCase{4900, 100, 101, false, 0}, ZoneCase{4900, 100, 4898, false, 0},
                           ZoneCase{4900, 100, 4900, true, 0}, ZoneCase{300, 300, 300, false, 0},
                           ZoneCase{300, 300, 301, false, 0}, ZoneCase{0, 5000, 4999, false, 0}}) {
    vxf::Corner corner;
    corner.from_m = c.from;
    corner.to_m = c.to;
    corner.gas_m = c.from;
    CueDriver driver(track_of(kGasOnly, {corner}, 5000.0));
    ASSERT_EQ(driver.track_.count, 1U);
    // One tick at 30 m/s is enough to open or refuse a pass.
    driver.tick(vxtest::at_position(c.position, 5000.0, 30.0));
    ASSERT_EQ(driver.runner_.pass.has_value(), c.inside) << c.from << ".." << c.to << " at " << c.position;
    if (c.inside) {
      EXPECT_NEAR(driver.runner_.pass->into_m, c.into, 1e-3);
    }
  }
}

// Braking from `start_m` on to the apex; 0 = no braking at all.
auto brake_from(double start_m) {
  return [start_m](vxf::TelemetrySnapshot& s, double position) {
    // Braking stops before 190, the hairpin's apex, and a start of 0 means the brake is never
    // pressed.
    if (start_m > 0.0 && position >= start_m && position < 190.0) {
      s.brake = f32(0.8);
    }
  };
}

auto steady(double v) {
  return [v](double) { return v; };
}

std::uint32_t brake_pass(CueDriver& driver, double start_m) {
  // Driving 0..400 crosses the whole 100..300 zone and leaves it, so each call is one complete
  // pass and no pass may still be open afterwards.
  const std::uint32_t bits = driver.drive(0.0, 400.0, steady(30.0), brake_from(start_m));
  EXPECT_FALSE(driver.runner_.pass.has_value());
  return bits;
}

const vxf::CueKindRepeat& repeat_of(const CueDriver& driver, std::size_t kind) {
  const vxf::CueRepeat* repeat = vxf::find_cue_repeat(driver.runner_, 7);
  EXPECT_NE(repeat, nullptr);
  // Gives callers a zeroed record to read after the failed expectation, instead of a null
  // dereference.
  static const vxf::CueKindRepeat none{};
  return repeat != nullptr ? repeat->kinds[kind] : none;
}

TEST(BrakeCue, NoBrakingFiresEightMetresPastThePoint) {
  CueDriver driver(track_of(kBrakeOnly, {hairpin()}));
  EXPECT_EQ(brake_pass(driver, 0.0), vxf::kBrakeCueBit);
  const double at = driver.take_first_fire();
  // The hairpin's braking point is 150, so the window 158..158.5 is eight metres past it, allowing
  // for the tick spacing.
  EXPECT_GE(at, 158.0);
  EXPECT_LT(at, 158.5);
  EXPECT_EQ(driver.lap_.cues_missed[0], 1U);
  EXPECT_EQ(driver.lap_.cues_played[0], 1U);
}

TEST(BrakeCue, BrakingTooEarlyFiresAtThePoint) {
  CueDriver driver(track_of(kBrakeOnly, {hairpin()}));
  EXPECT_EQ(brake_pass(driver, 130.0), vxf::kBrakeCueBit);
  const double at = driver.take_first_fire();
  EXPECT_GE(at, 150.0);
  EXPECT_LT(at, 150.5);
}

TEST(BrakeCue, BrakingOnThePointIsGoodAndSilent) {
  CueDriver driver(track_of(kBrakeOnly, {hairpin()}));
  // Braking from 143, seven metres before the point, counts as good. The next tests treat 145 the
  // same way.
  EXPECT_EQ(brake_pass(driver, 143.0), 0U);
  EXPECT_EQ(driver.lap_.cues_good[0], 1U);
}

TEST(BrakeCue, ThinsAfterThreeGoodPassesAndTwoMissesBringItBack) {
  CueDriver driver(track_of(kBrakeOnly, {hairpin()}));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(brake_pass(driver, 145.0), 0U);
  }
  EXPECT_EQ(repeat_of(driver, 0).level, 1U);
  EXPECT_EQ(brake_pass(driver, 0.0), vxf::kBrakeCueBit);  // level 1, first occasion
  EXPECT_EQ(brake_pass(driver, 145.0), 0U);
  EXPECT_EQ(brake_pass(driver, 0.0), 0U);  // every second occasion only
  EXPECT_EQ(repeat_of(driver, 0).level, 1U);
  EXPECT_EQ(brake_pass(driver, 0.0), vxf::kBrakeCueBit);  // two misses in a row: level 0
  EXPECT_EQ(repeat_of(driver, 0).level, 0U);
  // Across the seven passes (good, good, good, miss, good, miss, miss), there are 4 good and 3
  // missed, and only the 4th and 7th passes played the cue.
  EXPECT_EQ(driver.lap_.cues_good[0], 4U);
  EXPECT_EQ(driver.lap_.cues_missed[0], 3U);
  EXPECT_EQ(driver.lap_.cues_played[0], 2U);
}

TEST(BrakeCue, TwoMissesResetAnyLevel) {
  for (const int good_passes : {3, 6, 9, 12}) {
    CueDriver driver(track_of(kBrakeOnly, {hairpin()}));
    for (int i = 0; i < good_passes; ++i) {
      brake_pass(driver, 145.0);
    }
    // After 3, 6, 9 and 12 good passes the level is 1, 2, 3 and 3, so the level stops at 3.
    EXPECT_EQ(repeat_of(driver, 0).level, static_cast<std::uint64_t>(std::min(good_passes / 3, 3)));
    brake_pass(driver, 0.0);
    brake_pass(driver, 0.0);
    EXPECT_EQ(repeat_of(driver, 0).level, 0U) << good_passes;
  }
}

TEST(GasCue, FiresAtThePointUnlessTheDriverIsOnTheGas) {
  CueDriver driver(track_of(kGasOnly, {hairpin()}));
  auto throttle = [](double amount) {
    return [amount](vxf::TelemetrySnapshot& s, double) { s.throttle = f32(amount); };
  };
  // A throttle of 0.2 still counts as off the gas, so the cue fires and counts as missed; 0.5
  // counts as on the gas, so it stays silent and counts as good.
  EXPECT_EQ(driver.drive(0.0, 400.0, steady(30.0), throttle(0.2)), vxf::kGasCueBit);
  const double at = driver.take_first_fire();
  EXPECT_GE(at, 220.0);
  EXPECT_LT(at, 221.0);
  EXPECT_EQ(driver.drive(0.0, 400.0, steady(30.0), throttle(0.5)), 0U);
  EXPECT_EQ(driver.lap_.cues_good[1], 1U);
  EXPECT_EQ(driver.lap_.cues_missed[1], 1U);
}

// Slows from 40 to `apex` m/s from 160 on and speeds up to 30 after 210.
std::uint32_t reward_pass(CueDriver& driver, double apex) {
  auto speed = [apex](double position) {
    if (position < 160.0) return 40.0;
    if (position < 210.0) return apex;
    return 30.0;
  };
  return driver.drive(0.0, 400.0, speed, [](vxf::TelemetrySnapshot&, double) {});
}

TEST(RewardCue, PlaysForGoodPassesThinsOutAndIsSilentButCountedAtLevelThree) {
  CueDriver driver(track_of(kRewardOnly, {hairpin()}));
  std::vector<int> fired;
  for (int i = 0; i < 10; ++i) {
    fired.push_back(reward_pass(driver, 22.0) == vxf::kRewardCueBit ? 1 : 0);
  }
  // In groups of three passes the pattern reads 1,1,1 | 1,0,1 | 1,0,0 | 0. That makes six plays in
  // ten good passes, with the tenth silent once level 3 is reached.
  EXPECT_EQ(fired, (std::vector<int>{1, 1, 1, 1, 0, 1, 1, 0, 0, 0}));
  EXPECT_EQ(repeat_of(driver, 2).level, 3U);
  EXPECT_EQ(driver.lap_.cues_good[2], 10U);
  EXPECT_EQ(driver.lap_.cues_played[2], 6U);
}

TEST(RewardCue, ASlowApexIsAMissAndPlaysNothing) {
  CueDriver driver(track_of(kRewardOnly, {hairpin()}));
  EXPECT_EQ(reward_pass(driver, 15.0), 0U);
  EXPECT_EQ(driver.lap_.cues_missed[2], 1U);
}

TEST(RewardCue, AnUnmeasuredMinimumIsNeverJudged) {
  vxf::CueRunner runner;
  vxf::LapStats lap;
  // An infinite or NaN minimum returns false, counts nothing and creates no repeat record.
  EXPECT_FALSE(vxf::score_reward(runner, hairpin(), kInf, lap));
  EXPECT_FALSE(vxf::score_reward(runner, hairpin(), std::nan(""), lap));
  EXPECT_EQ(lap.cues_good[2] + lap.cues_missed[2], 0U);
  EXPECT_EQ(runner.repeat_count, 0U);

  // Braking point deep in the zone: every tick before it is the approach, so
  // no speed enters the minimum before the gas point's fallback judges it.
  vxf::Corner corner = hairpin();
  corner.brake_m = 290.0;
  corner.gas_m = 120.0;
  corner.min_m = 110.0;
  CueDriver driver(track_of(kRewardOnly, {corner}));
  // The drive stops at 200, past the 120 gas point but before the 290 braking point.
  EXPECT_EQ(driver.drive(0.0, 200.0), 0U);
  ASSERT_TRUE(driver.runner_.pass.has_value());
  EXPECT_TRUE(driver.runner_.pass->reward_done);
  EXPECT_EQ(driver.runner_.pass->min_speed, kInf);
  EXPECT_EQ(driver.lap_.cues_good[2] + driver.lap_.cues_missed[2], 0U);
}

TEST(RewardCue, AFreshPassHasNoMinimumToJudge) {
  const vxf::CueTrack track = track_of(kRewardOnly, {hairpin()});
  vxf::CueRunner runner;
  vxf::LapStats lap;
  // A default pass with only its distance set stands for a corner entered past the apex.
  vxf::CuePass pass;
  pass.into_m = 250.0;  // past the apex
  std::uint32_t bits = 0;
  vxf::finish_corner_cues(runner, track, pass, lap, bits);
  EXPECT_EQ(bits, 0U);
  EXPECT_EQ(lap.cues_good[2] + lap.cues_missed[2], 0U);
}

TEST(RewardCue, LeavingBeforeTheApexIsNotJudged) {
  CueDriver driver(track_of(kRewardOnly, {hairpin()}));
  // The drive stops at 180, ten metres before the apex at 190. The next tick at 500 lies outside
  // the zone, so the pass ends unjudged.
  driver.drive(0.0, 180.0);
  ASSERT_TRUE(driver.runner_.pass.has_value());
  driver.tick(vxtest::at_position(500.0, kLap, 30.0));
  EXPECT_FALSE(driver.runner_.pass.has_value());
  EXPECT_EQ(driver.lap_.cues_good[2] + driver.lap_.cues_missed[2], 0U);
}

TEST(RewardCue, IsSettledOnLeavingTheZoneUnlessTheCornerIsGone) {
  // Steady speed never rises 1 m/s above the minimum, so only the exit judges.
  vxf::Corner a = hairpin();
  a.id = 1;
  a.from_m = 500.0;
  a.to_m = 600.0;
  a.brake_m.reset();
  a.gas_m.reset();
  a.min_m = 550.0;
  vxf::Corner b = a;
  b.id = 2;
  b.from_m = 700.0;
  b.to_m = 800.0;
  b.min_m = 750.0;
  vxf::Corner c = hairpin();
  c.gas_m.reset();
  // Loaded in the order a, b, c, the hairpin sits at index 2, which the pass must report. With 3
  // corners the exit at 320 judges it good at 25 m/s and plays the reward. With 1 corner, index 2
  // lies beyond the count and nothing is judged.
  for (const std::uint64_t count_after : {3U, 1U}) {
    CueDriver driver(track_of(kRewardOnly, {a, b, c}));
    driver.drive(0.0, 299.0, steady(25.0), [](vxf::TelemetrySnapshot&, double) {});
    ASSERT_TRUE(driver.runner_.pass.has_value());
    ASSERT_EQ(driver.runner_.pass->corner, 2U);
    // The core sends a shorter set while the car is in the third corner; the
    // stale slot still holds the old corner, which must not be read.
    driver.track_.count = count_after;
    const std::uint32_t bits = driver.tick(vxtest::at_position(320.0, kLap, 25.0));
    EXPECT_FALSE(driver.runner_.pass.has_value());
    EXPECT_EQ(bits, count_after == 3 ? vxf::kRewardCueBit : 0U) << count_after;
    EXPECT_EQ(driver.lap_.cues_good[2], count_after == 3 ? 1U : 0U);
  }
}

TEST(Passes, RunningStraightIntoTheNextZoneSettlesTheFirst) {
  // The first zone ends where the second begins; steady speed never rises
  // 1 m/s above the minimum, so only the end of the pass can judge it.
  vxf::Corner first = hairpin();
  first.id = 1;
  first.from_m = 500.0;
  first.to_m = 600.0;
  first.brake_m.reset();
  first.gas_m.reset();
  first.min_m = 550.0;
  vxf::Corner second = first;
  second.id = 2;
  second.from_m = 600.0;
  second.to_m = 700.0;
  second.min_m = 690.0;
  CueDriver driver(track_of(kRewardOnly, {first, second}));
  // Crossing from the first zone into the second at 25 m/s settles the first corner near 600. The
  // open pass then belongs to index 1, the second corner.
  EXPECT_EQ(driver.drive(450.0, 650.0, steady(25.0), [](vxf::TelemetrySnapshot&, double) {}),
            vxf::kRewardCueBit);
  // The position travels as a float fraction of the lap: the boundary blurs.
  EXPECT_NEAR(driver.take_first_fire(), 600.0, 0.5);
  ASSERT_TRUE(driver.runner_.pass.has_value());
  EXPECT_EQ(driver.runner_.pass->corner, 1U);
  EXPECT_EQ(driver.lap_.cues_good[2], 1U);
  EXPECT_EQ(driver.lap_.cues_played[2], 1U);
  const vxf::CueRepeat* judged = vxf::find_cue_repeat(driver.runner_, 1);
  ASSERT_NE(judged, nullptr);
  // The good run is recorded under corner id 1, the corner that was settled.
  EXPECT_EQ(judged->kinds[2].good_run, 1U);
}

TEST(Passes, ATickWithoutPositionOrTrackDropsThePassUnsettled) {
  CueDriver driver(track_of(kBrakeOnly, {hairpin()}));
  // Stopping at 140 leaves the pass open before the braking point at 150.
  driver.drive(0.0, 140.0);
  ASSERT_TRUE(driver.runner_.pass.has_value());
  vxf::TelemetrySnapshot off = vxtest::at_position(150.0, kLap, 30.0);
  off.on_track = vxf::kBoolFalse;
  // Being off track at 150 drops the pass without firing. A later snapshot with no position keeps
  // it dropped, and the brake cue is never counted as missed.
  EXPECT_EQ(driver.tick(off), 0U);
  EXPECT_FALSE(driver.runner_.pass.has_value());
  vxf::TelemetrySnapshot no_position = vxtest::on_track();
  driver.tick(no_position);
  EXPECT_FALSE(driver.runner_.pass.has_value());
  EXPECT_EQ(driver.lap_.cues_missed[0], 0U);
}

TEST(Passes, AJumpBackOfMoreThanFiftyMetresStartsTheCornerAgain) {
  CueDriver driver(track_of(kBrakeOnly, {hairpin()}));
  driver.drive(0.0, 170.0, steady(30.0), brake_from(145.0));
  ASSERT_TRUE(driver.runner_.pass->brake_done);
  // Going from 170 back to 115 is 55 m, more than fifty, so the brake state resets.
  driver.tick(vxtest::at_position(115.0, kLap, 30.0));
  EXPECT_FALSE(driver.runner_.pass->brake_done);
  driver.tick(vxtest::at_position(170.0, kLap, 30.0));
  driver.tick(vxtest::at_position(125.0, kLap, 30.0));
  EXPECT_TRUE(driver.runner_.pass->brake_done);  // only 45 m back
}

TEST(SpeedEstimate, TickJumpsFallBackToTheReportedSpeed) {
  CueDriver driver(track_of(kRewardOnly, {hairpin()}));
  // Every tick five apart: no estimate, the reported speed is the minimum.
  for (double position = 160.0; position < 180.0; position += 5.0) {
    vxf::TelemetrySnapshot s = vxtest::at_position(position, kLap, 18.0);
    // The second argument spaces the ticks five apart, so position gives no speed estimate and the
    // reported 18 m/s becomes the minimum.
    driver.tick(s, 5);
  }
  EXPECT_FALSE(driver.runner_.pass->speed_tracked);
  EXPECT_FLOAT_EQ(static_cast<float>(driver.runner_.pass->min_speed), 18.0F);

  // Once the position gives speeds, jumps no longer feed the minimum.
  CueDriver tracked(track_of(kRewardOnly, {hairpin()}));
  tracked.drive(150.0, 170.0, 30.0);
  ASSERT_TRUE(tracked.runner_.pass->speed_tracked);
  // Once speed is tracked from position, this jump reporting 5 m/s leaves the minimum at about 30.
  tracked.tick(vxtest::at_position(175.0, kLap, 5.0), 5);
  EXPECT_NEAR(tracked.runner_.pass->min_speed, 30.0, 0.01);
}

TEST(Repeats, TheOldestOfThirtyTwoRecordsMakesRoom) {
  vxf::CueRunner runner;
  vxf::LapStats lap;
  for (std::int32_t id = 0; id < 33; ++id) {
    // Every call reports a good gas cue for a new id, so the 33rd id needs a record when all 32
    // are full.
    vxf::thin_cue(runner, id, vxf::CueKind::kGas, true, lap);
  }
  EXPECT_EQ(runner.repeat_count, 32U);
  EXPECT_EQ(vxf::find_cue_repeat(runner, 0), nullptr);
  ASSERT_NE(vxf::find_cue_repeat(runner, 32), nullptr);
  // Id 0 was evicted and the remaining records moved down one slot. The lap still counts all 33
  // good cues, including the one for the evicted id.
  EXPECT_EQ(runner.repeats[0].id, 1);
  EXPECT_EQ(lap.cues_good[1], 33U);
}

}  // namespace
