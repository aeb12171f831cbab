/*
 * Tests the per-lap statistics. track_lap_change decides when the lap number seen in telemetry has
 * really changed, and moves the current LapStats into last_lap. lap_position_bin maps a
 * lap-distance fraction to a bin, and count_* and account_output_step add one output step to the
 * current lap's totals and per-bin arrays. track_lap_change shares three records across calls,
 * which LapRecords bundles, and every counter is expected to stop at its type's maximum.
 */
#include "lapstats/lapstats.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// The candidate holds a lap value that differs from the current lap and how many ticks in a row it
// has been seen.
struct LapRecords {
  vxf::LapStats this_lap;
  std::optional<vxf::LapStats> last_lap;
  std::optional<vxf::LapCandidate> candidate;

  // Returns whether this tick closed the current lap.
  bool tick(std::optional<std::int32_t> lap) {
    return vxf::track_lap_change(this_lap, last_lap, candidate, lap);
  }
};

// samples > 0 is what makes the lap worth keeping as last_lap when it closes.
LapRecords on_lap(std::int32_t lap, std::uint64_t samples) {
  LapRecords r;
  r.this_lap.has_lap = 1;
  r.this_lap.lap = lap;
  r.this_lap.samples = samples;
  return r;
}

// A different lap number is adopted on its third consecutive tick, and a tick agreeing with the
// current lap drops the candidate. On the change, lap 5 with its 100 samples becomes last_lap and
// lap 6 starts at 0 samples.
TEST(LapChange, ANewLapNeedsThreeTicksInARow) {
  LapRecords r = on_lap(5, 100);
  EXPECT_FALSE(r.tick(6));
  EXPECT_FALSE(r.tick(6));
  EXPECT_EQ(r.candidate, (vxf::LapCandidate{6, 2}));
  EXPECT_FALSE(r.tick(5));
  EXPECT_FALSE(r.candidate.has_value()) << "agreeing tick drops the candidate";
  EXPECT_FALSE(r.tick(6));
  EXPECT_FALSE(r.tick(6));
  EXPECT_TRUE(r.tick(6));
  EXPECT_EQ(r.this_lap.has_lap, 1U);
  EXPECT_EQ(r.this_lap.lap, 6);
  EXPECT_EQ(r.this_lap.samples, 0U);
  ASSERT_TRUE(r.last_lap.has_value());
  EXPECT_EQ(r.last_lap->lap, 5);
  EXPECT_EQ(r.last_lap->samples, 100U);
  EXPECT_FALSE(r.candidate.has_value());
}

// A third value replaces the candidate with count 1, and a missing lap number is itself a
// candidate value.
TEST(LapChange, AnotherValueRestartsTheCount) {
  LapRecords r = on_lap(5, 1);
  r.tick(6);
  r.tick(6);
  EXPECT_FALSE(r.tick(7));
  EXPECT_EQ(r.candidate, (vxf::LapCandidate{7, 1}));
  r.tick(std::nullopt);
  EXPECT_EQ(r.candidate, (vxf::LapCandidate{std::nullopt, 1}));
}

// With no lap number and no samples, the first number seen is taken at once, and nothing moves to
// last_lap.
TEST(LapChange, TheFirstLapNumberIsTakenAtOnce) {
  LapRecords r;
  EXPECT_FALSE(r.tick(std::nullopt)) << "no number agrees with no number";
  EXPECT_TRUE(r.tick(1));
  EXPECT_EQ(r.this_lap.lap, 1);
  EXPECT_FALSE(r.last_lap.has_value()) << "a lap without output steps is not kept";
}

// Once an unnumbered lap has samples, a first number waits the usual three ticks, and the
// unnumbered lap is kept with has_lap 0.
TEST(LapChange, ALapWithoutNumberButWithStepsWaitsThreeTicks) {
  LapRecords r;
  r.this_lap.samples = 3;
  EXPECT_FALSE(r.tick(2));
  EXPECT_FALSE(r.tick(2));
  EXPECT_TRUE(r.tick(2));
  ASSERT_TRUE(r.last_lap.has_value());
  EXPECT_EQ(r.last_lap->has_lap, 0U);
}

// Three ticks with no lap number close a numbered lap; the current record resets to defaults and
// last_lap keeps the strikes.
TEST(LapChange, ADisappearingLapClosesTheLap) {
  LapRecords r = on_lap(3, 10);
  r.this_lap.strikes = 4;
  EXPECT_FALSE(r.tick(std::nullopt));
  EXPECT_FALSE(r.tick(std::nullopt));
  EXPECT_TRUE(r.tick(std::nullopt));
  EXPECT_EQ(r.this_lap, vxf::LapStats{}) << "a fresh record without a lap number";
  ASSERT_TRUE(r.last_lap.has_value());
  EXPECT_EQ(r.last_lap->strikes, 4U);
}

// last_lap is replaced only by a lap with samples. Lap 6 starts at 0 samples, so when lap 7
// arrives the change is still reported but lap 5 stays.
TEST(LapChange, ALapThatNeverStepsIsNotKept) {
  LapRecords r = on_lap(5, 9);
  r.tick(6);
  r.tick(6);
  r.tick(6);
  ASSERT_TRUE(r.last_lap.has_value());
  // Lap 6 produced no output step: lap 5 stays the last lap.
  r.tick(7);
  r.tick(7);
  EXPECT_TRUE(r.tick(7));
  EXPECT_EQ(r.last_lap->lap, 5);
}

// The bin is the fraction × 100, truncated and capped at 99: 0.5F gives 50 and 1.2F gives 99.
// Values down to −0.001F go to bin 0, and lower or non-finite values give no bin.
TEST(LapPositionBin, ComparesTheLowerBoundAsAFloat) {
  struct Case {
    float pct;
    std::optional<std::uint64_t> bin;
  };
  const std::vector<Case> cases = {
      {0.0F, 0},
      {0.5F, 50},
      {-0.0005F, 0},
      // -0.001 as a float is -0.0010000000474974513: still bin 0, the bound is the same float.
      {-0.001F, 0},
      {std::nextafter(-0.001F, -1.0F), std::nullopt},
      {-0.0011F, std::nullopt},
      {0.29F, 28},  // 0.28999999165534973 x 100
      {0.999F, 99},
      {1.0F, 99},
      {1.2F, 99},
      {1e30F, 99},
      {std::numeric_limits<float>::max(), 99},
      {std::numeric_limits<float>::quiet_NaN(), std::nullopt},
      {std::numeric_limits<float>::infinity(), std::nullopt},
      {-std::numeric_limits<float>::infinity(), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vxf::lap_position_bin(c.pct), c.bin) << c.pct;
  }
}

// bin_front and bin_rear are byte counters that stop at 255. A missing bin or bin 100 adds to no
// bin, and the impact total stops at the uint32 maximum.
TEST(LapBins, PerBinCountersStopAt255) {
  vxf::LapStats lap;
  lap.bin_front[7] = 254;
  vxf::count_grip_onset(lap, 7);
  vxf::count_grip_onset(lap, 7);
  EXPECT_EQ(lap.bin_front[7], 255);
  vxf::count_rear_onset(lap, 99);
  vxf::count_rear_onset(lap, std::nullopt);
  vxf::count_rear_onset(lap, 100);
  EXPECT_EQ(lap.bin_rear[99], 1);
  lap.impacts = kU32Max;
  vxf::count_impact(lap, std::nullopt);
  EXPECT_EQ(lap.impacts, kU32Max);
  vxf::count_impact(lap, 3);
  EXPECT_EQ(lap.bin_impacts[3], 1);
}

// Fixes threshold 0.9, cap 0.8, 10 N·m, a 60 Hz period and lap bin 12, so each case varies only
// output y, level and input x.
vxf::OutputStep step(double y, double level, double x = 0.1) {
  vxf::OutputStep s;
  s.y = y;
  s.level = level;
  s.threshold = 0.9;
  s.input = x;
  s.max_force_nm = 10.0;
  s.cap = 0.8;
  s.tick_period_ms = 1000.0 / 60.0;
  s.lap_bin = 12;
  return s;
}

// A step is clipped when |y| reaches the limit (0.99 and 0.995 both count), and in the knee when
// |level| is above 0.75 (0.76 counts, 0.75 does not). A NaN or infinite y counts as 0. Each step
// adds a sixth of the tick period: 1000/60/6 ms, about 0.00278 s.
TEST(StepAccounting, LimitKneeAndPlainSteps) {
  struct Case {
    std::string label;
    double y;
    double level;
    std::uint32_t clipped;
    std::uint32_t knee;
  };
  const std::vector<Case> cases = {
      {"at the limit whatever the level", 0.995, 0.1, 1, 0},
      {"negative at the limit", -0.99, kNaN, 1, 0},
      {"knee", 0.5, 0.76, 0, 1},
      {"knee by a negative level", 0.5, -0.8, 0, 1},
      {"0.75 is not in the knee", 0.5, 0.75, 0, 0},
      {"NaN level: neither", 0.5, kNaN, 0, 0},
      {"NaN output counts as 0", kNaN, 0.8, 0, 1},
      {"infinite output counts as 0", kInf, 0.1, 0, 0},
  };
  for (const Case& c : cases) {
    vxf::LapStats lap;
    vxf::account_output_step(lap, step(c.y, c.level));
    EXPECT_EQ(lap.clipped_steps, c.clipped) << c.label;
    EXPECT_EQ(lap.bin_clipped[12], c.clipped) << c.label;
    EXPECT_EQ(lap.knee_steps, c.knee) << c.label;
    EXPECT_EQ(lap.bin_knee[12], c.knee) << c.label;
    EXPECT_EQ(lap.steps, 1U) << c.label;
    EXPECT_EQ(lap.bin_steps[12], 1U) << c.label;
    const double dt = 1000.0 / 60.0 / 6.0 / 1000.0;
    EXPECT_EQ(lap.seconds, dt) << c.label;
    EXPECT_EQ(lap.clipped_s, c.clipped * dt) << c.label;
    EXPECT_EQ(lap.knee_s, c.knee * dt) << c.label;
  }
}

// over is set when |level| reaches the threshold 0.9, and unscaled when |x| exceeds the cap 0.8.
// NaN meets neither and infinity meets both, and they feed the lap's clipped and unscaled totals.
TEST(StepAccounting, ThresholdAndCapTotals) {
  struct Case {
    double level;
    double x;
    bool over;
    bool unscaled;
  };
  // threshold 0.9, cap 0.8
  for (const Case c :
       {Case{0.9, 0.8, true, false}, Case{-0.95, -0.81, true, true}, Case{0.89, 0.1, false, false},
        Case{kNaN, kNaN, false, false}, Case{kInf, -kInf, true, true}}) {
    vxf::LapStats lap;
    const vxf::StepTotals totals = vxf::account_output_step(lap, step(0.1, c.level, c.x));
    EXPECT_EQ(totals.over, c.over) << c.level;
    EXPECT_EQ(totals.unscaled, c.unscaled) << c.x;
    EXPECT_EQ(lap.clipped, c.over ? 1U : 0U);
    EXPECT_EQ(lap.unscaled, c.unscaled ? 1U : 0U);
    EXPECT_EQ(lap.samples, 1U);
  }
}

// The torque bin is |x| × max force in whole N·m, capped at bin 79. For example, −0.1 gives 1 N·m
// and bin 1, and 25 gives 250 N·m and bin 79. iracing_peak_nm keeps the largest |x| × max force.
TEST(StepAccounting, TorqueBinsPeaksAndSums) {
  struct Case {
    double x;
    std::uint64_t bin;
  };
  // max force 10 N·m
  for (const Case c :
       {Case{0.0, 0}, Case{0.0999, 0}, Case{-0.1, 1}, Case{7.95, 79}, Case{25.0, 79}, Case{1e30, 79}}) {
    vxf::LapStats lap;
    vxf::account_output_step(lap, step(0.5, 0.1, c.x));
    EXPECT_EQ(lap.torque_bins[c.bin], 1U) << c.x;
    EXPECT_EQ(lap.iracing_peak_nm, std::fabs(c.x * 10.0)) << c.x;
  }
  // Non-finite inputs skip the torque bins and the peak, but peak and sum still take |y| × cap:
  // 0.4, then 0.4 + 0.2.
  vxf::LapStats lap;
  vxf::account_output_step(lap, step(-0.5, 0.1, kNaN));
  vxf::account_output_step(lap, step(0.25, 0.1, kInf));
  EXPECT_EQ(lap.iracing_peak_nm, 0.0) << "non-finite torque is left out";
  std::uint32_t binned = 0;
  for (const std::uint32_t n : lap.torque_bins) {
    binned += n;
  }
  EXPECT_EQ(binned, 0U);
  EXPECT_EQ(lap.peak, 0.8 * 0.5);
  EXPECT_EQ(lap.sum, 0.8 * 0.5 + 0.8 * 0.25);
  EXPECT_EQ(lap.cap, 0.8);
  EXPECT_EQ(lap.max_force_nm, 10.0);
}

// A NaN period adds no time and a missing bin leaves every per-bin array at zero, while the totals
// still count the step.
TEST(StepAccounting, WithoutLapBinOrPeriod) {
  vxf::LapStats lap;
  vxf::OutputStep s = step(0.995, 0.1);
  s.lap_bin = std::nullopt;
  s.tick_period_ms = kNaN;
  vxf::account_output_step(lap, s);
  EXPECT_EQ(lap.seconds, 0.0);
  EXPECT_EQ(lap.clipped_steps, 1U);
  EXPECT_EQ(lap.bin_steps, (std::array<std::uint32_t, vxf::kLapBins>{}));
}

// Each counter at its maximum stays there after one more step. clipped was 0 and rises to 1, as
// level 1.0 is over the threshold; x 0.15 is 1.5 N·m, bin 1.
TEST(StepAccounting, CountersSaturate) {
  vxf::LapStats lap;
  lap.samples = std::numeric_limits<std::uint64_t>::max();
  lap.steps = kU32Max;
  lap.clipped_steps = kU32Max;
  lap.bin_steps[12] = kU32Max;
  lap.bin_clipped[12] = kU32Max;
  lap.torque_bins[1] = kU32Max;
  vxf::account_output_step(lap, step(1.0, 1.0, 0.15));
  EXPECT_EQ(lap.samples, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(lap.steps, kU32Max);
  EXPECT_EQ(lap.clipped_steps, kU32Max);
  EXPECT_EQ(lap.bin_steps[12], kU32Max);
  EXPECT_EQ(lap.bin_clipped[12], kU32Max);
  EXPECT_EQ(lap.torque_bins[1], kU32Max);
  EXPECT_EQ(lap.clipped, 1U);
}

}  // namespace
