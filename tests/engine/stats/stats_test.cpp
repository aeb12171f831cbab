/*
 * Tests the feed statistics built from TelemetrySnapshot values. torque_ratio turns the newest
 * torque into a fraction of the maximum force. update_trend keeps a TrendFilter of six sub-sample
 * ratios per tick with residuals, a trend and a bounded prediction whose accuracy it tallies.
 * RunningStat keeps count, mean, m2 and maximum in one pass, and record_feed_stats follows tick
 * steps, intervals, latency and sub-sample spread. Both update_trend and record_feed_stats compare
 * each snapshot with the previous one, so their results depend on call order and on whether ticks
 * follow one another.
 */
#include "stats/stats.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "irsdk/snapshot.hpp"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();

// torque_count records the full length given, while only the first kMaxSubSamples values are
// copied.
vxf::TelemetrySnapshot tick_with(std::uint32_t tick, std::vector<float> samples,
                                 std::optional<float> wheel = std::nullopt,
                                 std::optional<float> max_force = 10.0F) {
  vxf::TelemetrySnapshot s;
  s.tick_count = tick;
  s.tick_rate = 60.0;
  for (std::uint64_t i = 0; i < samples.size() && i < vxf::kMaxSubSamples; ++i) {
    s.torque_samples[i] = samples[i];
  }
  s.torque_count = samples.size();
  if (wheel) {
    s.wheel_torque = {1, *wheel};
  }
  if (max_force) {
    s.max_force_nm = {1, *max_force};
  }
  return s;
}

// The ratio is the newest sub-sample, or the single value when there are none, divided by the
// maximum force. That force must be finite and at least 0.5: 1 / 0.5 = 2, while 0.49 gives none. A
// NaN newest sub-sample gives none even when a single value exists.
TEST(TorqueRatio, NeedsAUsableStrengthAndTorque) {
  struct Case {
    std::string label;
    vxf::TelemetrySnapshot snapshot;
    std::optional<double> expected;
  };
  const std::vector<Case> cases = {
      {"strength 0.49", tick_with(1, {1}, std::nullopt, 0.49F), std::nullopt},
      {"strength 0.5", tick_with(1, {1}, std::nullopt, 0.5F), 2.0},
      {"strength missing", tick_with(1, {1}, std::nullopt, std::nullopt), std::nullopt},
      {"strength NaN", tick_with(1, {1}, std::nullopt, kNaNf), std::nullopt},
      {"strength infinite", tick_with(1, {1}, std::nullopt, std::numeric_limits<float>::infinity()),
       std::nullopt},
      {"newest sub-sample", tick_with(1, {1, 2, 5}, 9.0F), 0.5},
      {"no sub-samples: single value", tick_with(1, {}, 3.0F), static_cast<double>(3.0F) / 10.0},
      {"no torque at all", tick_with(1, {}), std::nullopt},
      {"NaN single value", tick_with(1, {}, kNaNf), std::nullopt},
      {"NaN newest sub-sample", tick_with(1, {1, kNaNf}, 1.0F), std::nullopt},
      {"f32 widened", tick_with(1, {0.1F}, std::nullopt, 3.0F), static_cast<double>(0.1F) / 3.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vxf::torque_ratio(c.snapshot), c.expected) << c.label;
  }
}

// The fourth argument, 10, is the divisor: sub-samples 1, 2, 3 become 0.1, 0.2, 0.3 in the last
// three slots, and the first slots repeat 0.1. The period comes from the snapshot's 60 Hz.
TEST(TrendFilter, ShortArraysRepeatTheOldestSample) {
  vxf::TrendFilter f;
  EXPECT_EQ(vxf::update_trend(f, tick_with(5, {1, 2, 3}), 100.0, 10.0), 1);
  EXPECT_EQ(f.samples, (vxf::RatioArray{0.1, 0.1, 0.1, 0.1, 0.2, 0.3}));
  EXPECT_EQ(f.last, 0.3);
  EXPECT_TRUE(f.has_tick);
  EXPECT_EQ(f.tick, 5U);
  EXPECT_EQ(f.tick_ms, 100.0);
  EXPECT_EQ(f.period_ms, 1000.0 / 60.0);

  // Without sub-samples, the single value fills all six slots and the residuals stay zero.
  vxf::TrendFilter g;
  vxf::update_trend(g, tick_with(5, {}, 4.0F), 0.0, 10.0);
  EXPECT_EQ(g.samples, (vxf::RatioArray{0.4, 0.4, 0.4, 0.4, 0.4, 0.4}));
  EXPECT_EQ(g.residuals, vxf::RatioArray{}) << "no sub-samples: no residuals";

  vxf::TrendFilter h;
  vxf::update_trend(h, tick_with(5, {}), 0.0, 10.0);
  EXPECT_EQ(h.samples, vxf::RatioArray{}) << "nothing at all reads as 0";
}

// NaN and infinite ratios are stored as 0, while a large finite ratio such as 1e30 is kept.
TEST(TrendFilter, NonFiniteRatiosBecomeZero) {
  vxf::TrendFilter f;
  vxf::update_trend(f, tick_with(1, {kNaNf, 1e30F, -std::numeric_limits<float>::infinity(), 1, 2, 3}), 0.0,
                    1.0);
  EXPECT_EQ(f.samples[0], 0.0);
  EXPECT_EQ(f.samples[1], static_cast<double>(1e30F));
  EXPECT_EQ(f.samples[2], 0.0);
  vxf::TrendFilter g;
  vxf::update_trend(g, tick_with(1, {1, 2}), 0.0, 0.0);  // a zero strength divides to infinity
  EXPECT_EQ(g.samples, vxf::RatioArray{});
}

// A repeat of tick 11 at the same time 66 is ignored, so its different sub-samples do not get in.
TEST(TrendFilter, TheSameTickTwiceChangesNothing) {
  vxf::TrendFilter f;
  vxf::update_trend(f, tick_with(10, {1, 2, 3, 4, 5, 6}), 50.0, 10.0);
  vxf::update_trend(f, tick_with(11, {6, 6, 6, 6, 6, 7}), 66.0, 10.0);
  const vxf::TrendFilter before = f;
  EXPECT_EQ(vxf::update_trend(f, tick_with(11, {9, 9, 9, 9, 9, 9}), 66.0, 10.0), 1);
  EXPECT_EQ(f.samples, before.samples);
  EXPECT_EQ(f.predicted, before.predicted);

  // Same tick, another time: taken in again, and not consecutive.
  EXPECT_EQ(vxf::update_trend(f, tick_with(11, {9, 9, 9, 9, 9, 9}), 67.0, 10.0), 1);
  // Taken in again, the repeat counts as a break: the newest ratio becomes 0.9 and trend and
  // prediction are cleared.
  EXPECT_EQ(f.last, 0.9);
  EXPECT_FALSE(f.trend.has_value());
  EXPECT_FALSE(f.predicted.has_value());
}

// A skipped tick (10 to 12) clears trend and prediction. The first residual then uses a point
// extrapolated from the first two samples instead of the previous tick's newest.
TEST(TrendFilter, AGapDropsTheTrendAndExtrapolatesBackwards) {
  vxf::TrendFilter f;
  vxf::update_trend(f, tick_with(10, {1, 1, 1, 1, 1, 1}), 0.0, 10.0);
  EXPECT_EQ(vxf::update_trend(f, tick_with(12, {2, 4, 4, 4, 4, 4}), 33.0, 10.0), 1);
  EXPECT_FALSE(f.trend.has_value());
  EXPECT_FALSE(f.predicted.has_value());
  // Sample -1 is 2 x 0.2 - 0.4 = 0: residual 0 = 0.2 - (0 + 0.2 + 0.4) / 3.
  EXPECT_DOUBLE_EQ(f.residuals[0], 0.2 - (0.0 + 0.2 + 0.4) / 3.0);
  EXPECT_NEAR(f.residuals[5], 0.0, 1e-15);
}

TEST(TrendFilter, ConsecutiveTicksUseThePreviousNewestForTheFirstResidual) {
  vxf::TrendFilter f;
  vxf::update_trend(f, tick_with(1, {3, 3, 3, 3, 3, 3}), 0.0, 10.0);
  vxf::update_trend(f, tick_with(2, {1, 2, 3, 4, 5, 6}), 16.0, 10.0);
  EXPECT_EQ(f.residuals[0], 0.1 - (0.3 + 0.1 + 0.2) / 3.0);
  EXPECT_EQ(f.residuals[2], 0.3 - (0.2 + 0.3 + 0.4) / 3.0);
  EXPECT_EQ(f.trend, 0.6 - 0.3);
}

TEST(TrendFilter, PredictionIsBoundedAndCounted) {
  // Ratios rise by 0.2 every tick: once the sums see it, confidence is 1.
  vxf::TrendFilter f;
  for (std::uint32_t t = 1; t <= 3; ++t) {
    vxf::update_trend(f, tick_with(t, {static_cast<float>(2 * t)}), t * 16.0, 10.0);
  }
  EXPECT_DOUBLE_EQ(vxf::trend_confidence(f), 1.0);
  ASSERT_TRUE(f.predicted.has_value());
  // Although the ratios rise 0.2 a tick, the expected 0.65 lies only 0.05 above the newest 0.6,
  // and clamped counts that limit once.
  EXPECT_DOUBLE_EQ(*f.predicted, 0.6 + 0.05);
  EXPECT_EQ(f.clamped, 1U);
  EXPECT_EQ(f.checked, 1U) << "the tick-2 prediction was checked at tick 3";

  // Tick 4 directly follows tick 3, so update_trend returns 0; the returns of 1 earlier came from
  // a first tick, a gap or a repeat.
  EXPECT_EQ(vxf::update_trend(f, tick_with(4, {8}), 64.0, 10.0), 0);
  EXPECT_EQ(f.checked, 2U);
  // Misses: |0.4 - 0.6| at tick 3, |0.65 - 0.8| at tick 4; holding the last sample missed by 0.2 each time.
  EXPECT_NEAR(f.miss_sum, 0.2 + 0.15, 1e-12);
  EXPECT_NEAR(f.step_sum, 0.2 + 0.2, 1e-12);
}

// Confidence is 0 when the sums are negligible, the slope is negative or the result is NaN, and it
// stops at 1: sum_xy 3 over sum_xx 1 gives 1.
TEST(TrendFilter, NegligibleSumsGiveNoConfidence) {
  vxf::TrendFilter f;
  f.sum_xx = 1e-10;
  f.sum_xy = 1e-10;
  EXPECT_EQ(vxf::trend_confidence(f), 0.0);
  f.sum_xx = 1.0;
  f.sum_xy = -3.0;
  EXPECT_EQ(vxf::trend_confidence(f), 0.0);
  f.sum_xy = 3.0;
  EXPECT_EQ(vxf::trend_confidence(f), 1.0);
  f.sum_xx = kInf;
  f.sum_xy = kInf;
  EXPECT_EQ(vxf::trend_confidence(f), 0.0) << "NaN confidence";

  // A first consecutive tick has a trend but no sums yet: the prediction is the newest sample.
  vxf::TrendFilter g;
  vxf::update_trend(g, tick_with(1, {1}), 0.0, 10.0);
  EXPECT_EQ(vxf::update_trend(g, tick_with(2, {3}), 16.0, 10.0), 0);
  EXPECT_EQ(g.predicted, 0.3);
  EXPECT_EQ(g.clamped, 0U);
}

// The period is 1000 / rate for a finite positive rate; 0, negative, NaN or infinite rates fall
// back to 60 Hz, about 16.67 ms.
TEST(TrendFilter, TickRateGivesThePeriod) {
  struct Case {
    double rate;
    double period;
  };
  for (const Case c :
       {Case{0, 16.666666666666668}, Case{-60, 16.666666666666668}, Case{kNaN, 16.666666666666668},
        Case{kInf, 16.666666666666668}, Case{60, 1000.0 / 60}, Case{360, 1000.0 / 360}}) {
    vxf::TrendFilter f;
    vxf::TelemetrySnapshot s = tick_with(1, {1});
    s.tick_rate = c.rate;
    vxf::update_trend(f, s, 0.0, 10.0);
    EXPECT_EQ(f.period_ms, c.period) << c.rate;
  }
}

// 0xFFFFFFFF followed by 0 counts as consecutive, so the trend survives the tick counter wrapping
// around.
TEST(TrendFilter, TickCountWrapsAround) {
  vxf::TrendFilter f;
  vxf::update_trend(f, tick_with(0xFFFFFFFFU, {1}), 0.0, 10.0);
  EXPECT_EQ(vxf::update_trend(f, tick_with(0, {2}), 16.0, 10.0), 0);
  EXPECT_TRUE(f.trend.has_value());
}

// A new mode clears the checked and clamped counts and both error sums while the regression sums
// stay; the same mode changes nothing.
TEST(TrendFilter, ModeChangeClearsTheFourCounters) {
  vxf::TrendFilter f;
  f.checked = 4;
  f.clamped = 2;
  f.miss_sum = 1.0;
  f.step_sum = 2.0;
  f.sum_xx = 3.0;
  vxf::set_trend_mode(f, 0);
  EXPECT_EQ(f.checked, 4U) << "same mode";
  vxf::set_trend_mode(f, 2);
  EXPECT_EQ(f.mode, 2);
  EXPECT_EQ(f.checked, 0U);
  EXPECT_EQ(f.clamped, 0U);
  EXPECT_EQ(f.miss_sum, 0.0);
  EXPECT_EQ(f.step_sum, 0.0);
  EXPECT_EQ(f.sum_xx, 3.0) << "the trend sums stay";
}

// add must reach the same mean and sum of squared deviations as the two-pass sums, within
// rounding.
TEST(RunningStat, MatchesTwoPassFigures) {
  const std::vector<double> values = {16.6, 16.7, 17.9, 15.2, 16.66, 33.3, 0.5};
  vxf::RunningStat stat;
  for (const double v : values) {
    stat.add(v);
  }
  double mean = 0.0;
  for (const double v : values) {
    mean += v;
  }
  mean /= static_cast<double>(values.size());
  double m2 = 0.0;
  for (const double v : values) {
    m2 += (v - mean) * (v - mean);
  }
  EXPECT_EQ(stat.count, values.size());
  EXPECT_NEAR(stat.mean, mean, 1e-12);
  EXPECT_NEAR(stat.m2, m2, 1e-9);
  EXPECT_EQ(stat.max, 33.3);
}

// The maximum starts at the first value, so an all-negative input keeps −5 rather than 0, and NaN
// does not replace it. count stops at the uint64 maximum.
TEST(RunningStat, MaximumIgnoresNaNAndStartsAtTheFirstValue) {
  vxf::RunningStat negative;
  negative.add(-5.0);
  EXPECT_EQ(negative.max, -5.0);
  negative.add(kNaN);
  EXPECT_EQ(negative.max, -5.0);

  vxf::RunningStat saturated;
  saturated.count = std::numeric_limits<std::uint64_t>::max();
  saturated.add(1.0);
  EXPECT_EQ(saturated.count, std::numeric_limits<std::uint64_t>::max());
}

// A one-tick step adds the time between calls to interval. A larger step adds step − 1 to missed
// (15 − 11 − 1 = 3) and no interval, and a step back or a repeat adds neither. ticks counts every
// call, and the return is the sub-sample count.
TEST(FeedStats, TickStepsGiveIntervalsOrMissedTicks) {
  vxf::FeedStats r;
  EXPECT_EQ(vxf::record_feed_stats(r, tick_with(10, {1, 2, 3}), 100.0, std::nullopt), 3U);
  EXPECT_EQ(r.interval.count, 0U) << "first tick: nothing to compare";
  vxf::record_feed_stats(r, tick_with(11, {1}), 116.0, std::nullopt);
  EXPECT_EQ(r.interval.count, 1U);
  EXPECT_EQ(r.interval.mean, 16.0);
  vxf::record_feed_stats(r, tick_with(15, {1}), 180.0, std::nullopt);
  EXPECT_EQ(r.missed, 3U);
  EXPECT_EQ(r.interval.count, 1U);
  vxf::record_feed_stats(r, tick_with(14, {1}), 190.0, std::nullopt);
  vxf::record_feed_stats(r, tick_with(14, {1}), 200.0, std::nullopt);
  EXPECT_EQ(r.missed, 3U) << "a step back or a repeat adds nothing";
  EXPECT_EQ(r.interval.count, 1U);
  EXPECT_EQ(r.ticks, 5U);
  EXPECT_EQ(r.last_tick, 14);
  EXPECT_EQ(r.last_tick_ms, 200.0);
}

// Tick counts are read as int32 and subtracted in int64. So 0x7FFFFFFF to 0x80000000 (−2^31) is a
// step back, and the return to 0x7FFFFFFF is a step of 2^32 − 1, giving 0xFFFFFFFE missed ticks.
TEST(FeedStats, TickCountsAreSignedAndSubtractedIn64Bits) {
  vxf::FeedStats r;
  vxf::record_feed_stats(r, tick_with(0x7FFFFFFFU, {1}), 0.0, std::nullopt);
  vxf::record_feed_stats(r, tick_with(0x80000000U, {1}), 16.0, std::nullopt);
  EXPECT_EQ(r.missed, 0U) << "i32 max to i32 min is a step back";
  EXPECT_EQ(r.interval.count, 0U);
  vxf::record_feed_stats(r, tick_with(0x7FFFFFFFU, {1}), 32.0, std::nullopt);
  EXPECT_EQ(r.missed, 0xFFFFFFFEU);
}

// When a stamp is given, intervals are taken between stamps (116.5 − 100 = 16.5), and latency is
// now − stamp: 5, then 13.5.
TEST(FeedStats, StampsGiveLatencyAndTheIntervalBase) {
  vxf::FeedStats r;
  vxf::record_feed_stats(r, tick_with(1, {1}), 105.0, 100.0);
  vxf::record_feed_stats(r, tick_with(2, {1}), 130.0, 116.5);
  EXPECT_EQ(r.interval.mean, 16.5) << "stamps, not recording times";
  EXPECT_EQ(r.latency.count, 2U);
  EXPECT_EQ(r.latency.max, 13.5);

  // A stamp later than now adds 0 latency, a NaN now adds 0, and an infinite now adds nothing. An
  // infinite stamp makes the interval infinite, so it is left out.
  vxf::FeedStats later;
  vxf::record_feed_stats(later, tick_with(1, {1}), 100.0, 101.0);
  EXPECT_EQ(later.latency.count, 1U);
  EXPECT_EQ(later.latency.max, 0.0) << "a stamp later than now adds 0";
  vxf::record_feed_stats(later, tick_with(2, {1}), kNaN, 101.0);
  EXPECT_EQ(later.latency.count, 2U);
  EXPECT_EQ(later.latency.mean, 0.0) << "NaN adds 0";
  vxf::record_feed_stats(later, tick_with(3, {1}), kInf, 101.0);
  EXPECT_EQ(later.latency.count, 2U) << "infinity is not added";
  vxf::record_feed_stats(later, tick_with(4, {1}), kInf, kInf);
  EXPECT_EQ(later.interval.count, 2U) << "an infinite interval is not added";
}

// Spread is max − min of the finite sub-samples, left out when it is not finite, e.g. 3e38 −
// (−3e38) overflows float. A comparison needs both sub-samples and a single value, and matches
// within 0.001 of the newest sub-sample. samples.mean equals the sub-sample count of the one tick.
TEST(FeedStats, SpreadAndNewestMatch) {
  struct Case {
    std::string label;
    std::vector<float> samples;
    std::optional<float> wheel;
    std::uint64_t spreads;
    double spread;
    std::uint64_t compared;
    std::uint64_t matches;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<Case> cases = {
      {"one sub-sample", {2.5F}, 2.5F, 1, 0.0, 1, 1},
      {"spread and a match within 0.001", {1, 4, 2}, 2.0009F, 1, 3.0, 1, 1},
      {"just outside 0.001", {1, 2}, 2.0015F, 1, 1.0, 1, 0},
      {"NaN entries skipped", {kNaNf, 1, 5}, 5.0F, 1, 4.0, 1, 1},
      {"all NaN: nothing added", {kNaNf, kNaNf}, std::nullopt, 0, 0.0, 0, 0},
      {"infinite entry: nothing added", {1, inf}, inf, 0, 0.0, 1, 0},
      {"huge values overflow in float", {-3e38F, 3e38F}, std::nullopt, 0, 0.0, 0, 0},
      {"no sub-samples", {}, 1.0F, 0, 0.0, 0, 0},
  };
  for (const Case& c : cases) {
    vxf::FeedStats r;
    vxf::record_feed_stats(r, tick_with(1, c.samples, c.wheel), 0.0, std::nullopt);
    EXPECT_EQ(r.spread.count, c.spreads) << c.label;
    if (c.spreads > 0) {
      EXPECT_EQ(r.spread.mean, c.spread) << c.label;
    }
    EXPECT_EQ(r.compared, c.compared) << c.label;
    EXPECT_EQ(r.matches, c.matches) << c.label;
    EXPECT_EQ(r.samples.mean, static_cast<double>(c.samples.size())) << c.label;
  }
}

// From −2^31 to 2^31 − 1 is 2^32 − 2 missed ticks, which would overflow a counter near its
// maximum, so it clamps, as ticks does.
TEST(FeedStats, CountersSaturate) {
  vxf::FeedStats r;
  r.seen = true;
  r.last_tick = -2147483647 - 1;
  r.missed = std::numeric_limits<std::uint64_t>::max() - 5;
  r.ticks = std::numeric_limits<std::uint64_t>::max();
  vxf::record_feed_stats(r, tick_with(0x7FFFFFFFU, {1}), 0.0, std::nullopt);
  EXPECT_EQ(r.missed, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(r.ticks, std::numeric_limits<std::uint64_t>::max());
}

}  // namespace
