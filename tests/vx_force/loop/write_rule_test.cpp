/*
 * Checks the write rule that decides when a force magnitude is sent to the wheel. A value that is
 * new or changed waits 2.5 ms after the last write, a fall to zero goes at once, and an unchanged
 * value is refreshed every 20 ms. Other tests cover how forget resets the rule, how a force
 * fraction becomes a magnitude, and the writes-per-second window with its clearing.
 */
#include "vx_force/loop/write_rule.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tolvek::vx {
namespace {

// One value offered to the rule at a time, and whether it must be written.
struct Offer {
  double at_ms;
  std::int32_t magnitude;
  bool written;
};

struct CadenceCase {
  std::string name;
  std::vector<Offer> offers;
};

class WriteCadence : public testing::TestWithParam<CadenceCase> {};

// `wrote` is called only when `due` said so, the order the loop uses, so each offer is judged
// against the last write actually made.
TEST_P(WriteCadence, WritesExactlyWhenTheRuleSays) {
  WriteRule rule;
  for (const Offer& offer : GetParam().offers) {
    const bool due = rule.due(offer.magnitude, offer.at_ms);
    EXPECT_EQ(due, offer.written) << "at " << offer.at_ms << " ms, magnitude " << offer.magnitude;
    if (due) rule.wrote(offer.magnitude, offer.at_ms);
  }
}

// Times count from the last write, so at 3.0 ms the change waits because the write was at 2.5 ms,
// and it goes at 5.0 ms. A sign flip from 500 to -500 waits like a change.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteCadence,
    testing::Values(CadenceCase{"FirstValueAtOnceEvenZero", {{0.0, 0, true}, {0.5, 0, false}}},
                    CadenceCase{"SameValueAgainEvery20ms",
                                {{0.0, 3000, true},
                                 {1.0, 3000, false},
                                 {19.9, 3000, false},
                                 {20.0, 3000, true},
                                 {39.0, 3000, false},
                                 {40.0, 3000, true}}},
                    CadenceCase{"ChangeWaitsFor2point5ms",
                                {{0.0, 3000, true},
                                 {1.0, 3100, false},
                                 {2.4, 3200, false},
                                 {2.5, 3200, true},
                                 {3.0, 3300, false},
                                 {5.0, 3300, true}}},
                    CadenceCase{"FallToZeroAtOnce",
                                {{0.0, 3000, true}, {0.5, 0, true}, {1.0, 0, false}, {20.5, 0, true}}},
                    CadenceCase{"ZeroAfterZeroOnlyAsRefresh",
                                {{0.0, 0, true}, {0.1, 0, false}, {19.0, 0, false}, {20.0, 0, true}}},
                    CadenceCase{"SignChangeIsAChangeNotAFall",
                                {{0.0, 500, true}, {1.0, -500, false}, {2.5, -500, true}}}),
    [](const testing::TestParamInfo<CadenceCase>& info) { return info.param.name; });

// After forget, the next value is due at once, as if the rule had never written.
TEST(WriteRule, ATakenWheelGetsItsFirstWriteAtOnce) {
  WriteRule rule;
  rule.wrote(0, 0.0);
  EXPECT_FALSE(rule.due(0, 1.0));
  rule.forget();
  EXPECT_TRUE(rule.due(0, 1.0));
}

// The fraction is scaled by 10,000, rounded half away from zero, clamped to ±10,000, and NaN or
// infinity becomes 0. For example, 0.12345 gives 1234.5, which rounds to 1235.
TEST(WriteRule, MagnitudeIsTheClampedRoundedFraction) {
  EXPECT_EQ(magnitude_of(0.12345), 1235);
  EXPECT_EQ(magnitude_of(-0.00005), -1);  // halves away from zero
  EXPECT_EQ(magnitude_of(1.7), 10000);
  EXPECT_EQ(magnitude_of(-3.0), -10000);
  EXPECT_EQ(magnitude_of(std::nan("")), 0);
  EXPECT_EQ(magnitude_of(std::numeric_limits<double>::infinity()), 0);
}

// There are 101 writes 10 ms apart, from 100 to 1,100 ms. The write at 1,100 closes the window
// opened at 100 with the 100 earlier writes over 1 s, then opens the next window counting itself.
TEST(WriteRule, WritesPerSecondCountsTheWindowBeforeTheClosingWrite) {
  vxf::FeedStats feed;
  for (int i = 0; i <= 100; ++i) count_write(feed, 100.0 + i * 10.0);
  ASSERT_TRUE(feed.writes_per_s.has_value());
  EXPECT_DOUBLE_EQ(*feed.writes_per_s, 100.0);  // 100 writes before the one at 1000 ms
  EXPECT_EQ(feed.write_window_count, 1U);
  EXPECT_EQ(*feed.write_window_start, 1100.0);

  // The write figure is given one value first, so the clearing of its count is seen.
  feed.write.add(0.1);
  clear_write_figures(feed);
  EXPECT_FALSE(feed.writes_per_s || feed.write_window_start);
  EXPECT_EQ(feed.write_window_count, 0U);
  EXPECT_EQ(feed.write.count, 0U);
}

}  // namespace
}  // namespace tolvek::vx
