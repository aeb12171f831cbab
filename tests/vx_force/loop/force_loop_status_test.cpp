// What the force loop publishes besides its state: the engine's feel
// figures, the per-tick record of what it sent, the feed figures and the
// kept detail of a refusal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "loop_rig.hpp"

namespace tolvek::vx::test {
namespace {

// Ticks as a car driving on asphalt at 30 m/s sends them, so the engine
// learns the wheel's strength from them.
void drive_on_asphalt(LoopRig& rig) {
  // The three values are set on the image before publishing is scheduled, so every tick published
  // from 1 ms after start on carries a car moving at 30 m/s on surface 1 with a vertical
  // acceleration of 9.81.
  rig.image.set_value("Speed", 30.0);
  rig.image.set_value("PlayerTrackSurfaceMaterial", 1.0);
  rig.image.set_value("VertAccel", 9.81);
  rig.publish_every_tick(rig.start() + 1);
}

// The track is 1000 m long with two corners, ids 3 and -5. Each corner spans 100 m.
// CueLevelsPerCorner expects its cue entries in this same order: 3 first, then -5.
vxf::CueTrack two_corners() {
  vxf::CueTrack track;
  track.length_m = 1000.0;
  track.strength = 1.0;
  track.count = 2;
  track.corners[0].id = 3;
  track.corners[0].from_m = 100.0;
  track.corners[0].to_m = 200.0;
  track.corners[1].id = -5;
  track.corners[1].from_m = 400.0;
  track.corners[1].to_m = 500.0;
  return track;
}

// The cases below fill these fields by position, so a field added or moved here must be added or
// moved in every FeelCase too.
struct FeelCase {
  std::string name;
  std::function<void(LoopRig&)> arrange;
  // The loop is stopped at run_ms, and the feel snapshot is taken 10 ms earlier, while the loop
  // still runs.
  double run_ms;
  // The figures expected; the wheel reports 20 N·m.
  double ratio;
  double fit;
  // This must agree with learned_s: at least 10 s when true, under 10 s when false.
  bool learned;
  double peak_nm;
  double room;
  std::optional<double> road_rms;  // absent: below 0.01 (a steady torque has no road in it)
  double unit;
  bool auto_on;
  bool auto_settled;
  // Presence is checked before value, so a case with nullopt fails if the status carries any gain
  // at all.
  std::optional<double> auto_gain_nm;
  std::optional<double> auto_times;
  // Only the cue slots the status fills are compared, in their order.
  std::vector<CueLevel> cue_levels;
};

class ForceLoopFeel : public testing::TestWithParam<FeelCase> {};

TEST_P(ForceLoopFeel, TheStatusCarriesTheFiguresTheLoopDerivesFromTheEngine) {
  const FeelCase& c = GetParam();
  LoopRig rig;
  c.arrange(rig);
  // Both schedules call rig.start() again rather than keeping a t0, because arrange may already
  // have started the rig.
  rig.clock->at(rig.start() + c.run_ms, [&] { rig.shared->run = false; });
  std::optional<FeelSnapshot> feel;
  rig.clock->at(rig.start() + c.run_ms - 10, [&] { feel = rig.status().feel; });
  ASSERT_FALSE(rig.run());
  ASSERT_TRUE(feel);

  // The ratio compared here is the zone value the cases derive. For example, with no strength
  // ratio counted as 1.5, (1.5 - 0.9) / 0.1 gives the 6.0 that several cases expect.
  EXPECT_NEAR(feel->ratio, c.ratio, 1e-9);
  EXPECT_NEAR(feel->fit, c.fit, 1e-9);
  EXPECT_EQ(feel->learned, c.learned);
  if (c.learned) {
    EXPECT_GE(feel->learned_s, 10.0);  // 600 samples at 60 a second
  } else {
    EXPECT_LT(feel->learned_s, 10.0);
  }
  // Ratio, fit and peak are compared to 1e-9, while room, road level and unit are compared to
  // 1e-12.
  EXPECT_NEAR(feel->peak_nm, c.peak_nm, 1e-9);
  EXPECT_NEAR(feel->room, c.room, 1e-12);
  // A case without a road level only bounds it from above, because a steady torque drives it
  // toward zero rather than to a fixed figure.
  if (c.road_rms) {
    EXPECT_NEAR(feel->road_rms, *c.road_rms, 1e-12);
  } else {
    EXPECT_LT(feel->road_rms, 0.01);
  }
  EXPECT_NEAR(feel->unit, c.unit, 1e-12);
  EXPECT_EQ(feel->auto_on, c.auto_on);
  EXPECT_EQ(feel->auto_settled, c.auto_settled);
  ASSERT_EQ(feel->auto_gain_nm.has_value(), c.auto_gain_nm.has_value());
  if (c.auto_gain_nm) {
    EXPECT_NEAR(*feel->auto_gain_nm, *c.auto_gain_nm, 1e-9);
  }
  ASSERT_EQ(feel->auto_times.has_value(), c.auto_times.has_value());
  if (c.auto_times) {
    EXPECT_NEAR(*feel->auto_times, *c.auto_times, 1e-9);
  }
  // The status holds cue levels as optional slots. Empty slots are dropped before the counts and
  // contents are compared.
  std::vector<CueLevel> levels;
  for (const auto& level : feel->cue_levels) {
    if (level) levels.push_back(*level);
  }
  ASSERT_EQ(levels.size(), c.cue_levels.size());
  for (std::size_t i = 0; i < levels.size(); ++i) {
    EXPECT_EQ(levels[i].corner_id, c.cue_levels[i].corner_id);
    EXPECT_EQ(levels[i].levels, c.cue_levels[i].levels);
  }
}

// Each case's name becomes its test name, so names must stay unique and be valid identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, ForceLoopFeel,
                         testing::Values(
                             // Nothing driven yet: no strength ratio (counted as 1.5), no cap seen,
                             // the road level the engine starts from (0.025 squared).
                             FeelCase{"NothingDrivenYet",
                                      [](LoopRig& r) { r.shared->drive = false; },
                                      500,
                                      6.0,
                                      1.0,
                                      false,
                                      40.0,
                                      0.0,
                                      0.025,
                                      0.075,
                                      false,
                                      false,
                                      std::nullopt,
                                      std::nullopt,
                                      {}},
                             // A core peak of 40 N·m on a 20 N·m wheel at full cap: ratio 2,
                             // zone (2 - 0.9) / 0.1, nothing to fit; the room is 0.19 / cap.
                             FeelCase{"CorePeakTwiceTheWheel",
                                      [](LoopRig& r) {
                                        *r.shared->car.lock() = CarChoice{40.0, "Vee", std::nullopt};
                                        r.shared->textures.lock()->preset = vxf::FeelPreset::kNormal;
                                        // The expected zone of 11 is written as (2 - 0.9) over
                                        // 0.09999999999999998, the double that 1.0 - 0.9 evaluates
                                        // to, rather than 0.1.
                                        r.publish_every_tick(r.start() + 1);
                                      },
                                      1500,
                                      (2.0 - 0.9) / 0.09999999999999998,
                                      1.0,
                                      false,
                                      40.0,
                                      0.19,
                                      0.025,
                                      0.075,
                                      false,
                                      false,
                                      std::nullopt,
                                      std::nullopt,
                                      {}},
                             // 60 N·m at a quarter cap: a ratio of 12 is past the top zone, so the
                             // zone is 16 and the fit 2.5 / 12; the room is bounded at 0.4.
                             FeelCase{"CorePeakPastTheTopZone",
                                      [](LoopRig& r) {
                                        *r.shared->car.lock() = CarChoice{60.0, "Vee", std::nullopt};
                                        r.shared->textures.lock()->preset = vxf::FeelPreset::kStrong;
                                        // A cap of 250 milli leaves 5 N·m of the 20 N·m wheel, and
                                        // 60 / 5 gives the ratio of 12.
                                        r.shared->cap_milli = 250;
                                        r.publish_every_tick(r.start() + 1);
                                      },
                                      1500,
                                      16.0,
                                      2.4999999999999996 / 12.0,
                                      false,
                                      60.0,
                                      0.4,
                                      0.025,
                                      0.075,
                                      false,
                                      false,
                                      std::nullopt,
                                      std::nullopt,
                                      {}},
                             // The preset off (as the core starts) leaves no room for textures.
                             FeelCase{"TexturesOff",
                                      [](LoopRig& r) {
                                        r.shared->textures.lock()->preset = vxf::FeelPreset::kOff;
                                        r.publish_every_tick(r.start() + 1);
                                      },
                                      1500,
                                      6.0,
                                      1.0,
                                      false,
                                      40.0,
                                      0.0,
                                      0.025,
                                      0.075,
                                      false,
                                      false,
                                      std::nullopt,
                                      std::nullopt,
                                      {}},
                             // The core's gain of 25 N·m settles the automatic gain at once; at
                             // half cap 10 N·m of the wheel's 20 map to 25: 0.4 times. The ratio
                             // is the core's peak over the gain: 60 / 25.
                             FeelCase{"AutomaticGainFromTheCore",
                                      [](LoopRig& r) {
                                        *r.shared->car.lock() = CarChoice{60.0, "Vee", 25.0};
                                        r.shared->textures.lock()->preset = vxf::FeelPreset::kSoft;
                                        r.shared->auto_gain = true;
                                        // At a cap of 500 milli the wheel gives 10 N·m. Against
                                        // the core's 25 N·m gain that is 10 / 25 = 0.4 times. The
                                        // ratio 60 / 25 = 2.4 gives a zone of (2.4 - 0.9) / 0.1 =
                                        // 15.
                                        r.shared->cap_milli = 500;
                                        r.publish_every_tick(r.start() + 1);
                                      },
                                      1500,
                                      (2.4 - 0.9) / 0.09999999999999998,
                                      1.0,
                                      false,
                                      60.0,
                                      0.38,
                                      0.025,
                                      0.075,
                                      true,
                                      true,
                                      25.0,
                                      0.4,
                                      {}},
                             // Learned from 600 ticks of a steady 4 N·m: the peak is the 98th
                             // percentile of the half-N·m bin holding 4 N·m, (9 - 0.02) / 2; the
                             // road level has faded; the automatic gain, asked for without core
                             // figures, is not settled while no corner was driven.
                             FeelCase{"LearnedFromDriving",
                                      [](LoopRig& r) {
                                        // Automatic gain is asked for here with no core figures.
                                        // The expected gain of 50 N·m at full cap gives 20 / 50 =
                                        // 0.4 times. The 14 s run leaves room past the 10 s that
                                        // 600 ticks need.
                                        r.shared->auto_gain = true;
                                        drive_on_asphalt(r);
                                      },
                                      14000,
                                      6.0,
                                      1.0,
                                      true,
                                      4.49,
                                      0.0,
                                      std::nullopt,
                                      0.04,
                                      true,
                                      false,
                                      50.0,
                                      0.4,
                                      {}},
                             // Cue levels: one entry per corner of the track, 0 while no cue ran.
                             FeelCase{"CueLevelsPerCorner",
                                      [](LoopRig& r) {
                                        // Driving is off, so only the track's corners fill the cue
                                        // levels. Each corner shows three zero levels because no
                                        // cue ran.
                                        r.shared->drive = false;
                                        r.shared->cues_assists.lock()->cue_track = two_corners();
                                      },
                                      500,
                                      6.0,
                                      1.0,
                                      false,
                                      40.0,
                                      0.0,
                                      0.025,
                                      0.075,
                                      false,
                                      false,
                                      std::nullopt,
                                      std::nullopt,
                                      {CueLevel{3, {0, 0, 0}}, CueLevel{-5, {0, 0, 0}}}}),
                         [](const testing::TestParamInfo<FeelCase>& info) { return info.param.name; });

// A steady input of 9.0 is published every tick, and the status is read at 2.4 s. At 60 ticks a
// second that is about 144 ticks, well past the 60 the record keeps.
TEST(ForceLoopSent, KeepsTheMeanOutputOfTheLastSixtyTicksDriven) {
  LoopRig rig;
  const double t0 = rig.start();
  rig.publish_every_tick(t0 + 1, TickValues{9.0});
  rig.clock->at(t0 + 2500, [&] { rig.shared->run = false; });
  std::optional<VxStatus> seen;
  rig.clock->at(t0 + 2400, [&] { seen = rig.status(); });
  ASSERT_FALSE(rig.run());
  ASSERT_TRUE(seen);

  // The mean of every driving turn's output per tick, as the turns show it.
  std::map<std::uint32_t, std::pair<double, int>> per_tick;
  // Only driving turns that carry a tick number are counted. They are summed per tick so each
  // tick's mean can be rebuilt. The map is ordered by tick, so begin() is the oldest tick driven.
  for (const TurnTrace& t : rig.turns) {
    if (t.state != LoopState::driving || !t.tick) continue;
    per_tick[*t.tick].first += t.output;
    ++per_tick[*t.tick].second;
  }
  // Without more than 100 ticks driven, the window would not yet have dropped anything and the
  // last check would prove nothing.
  ASSERT_GT(per_tick.size(), 100U) << "more ticks driven than the record keeps";
  const std::vector<SentTick>& sent = seen->sent;
  ASSERT_EQ(sent.size(), 60U);
  // Consecutive entries must differ by exactly one tick. Each recorded tick must have a driving
  // turn, or at() throws and the test fails.
  for (std::size_t i = 0; i < sent.size(); ++i) {
    if (i > 0) {
      EXPECT_EQ(sent[i].tick, sent[i - 1].tick + 1) << "oldest first, none left out";
    }
    const auto& [sum, count] = per_tick.at(sent[i].tick);
    // The record's output is a float, so the rebuilt mean is narrowed the same way before
    // comparing.
    EXPECT_FLOAT_EQ(sent[i].output, static_cast<float>(sum / count));
  }
  // The oldest tick kept is newer than the first tick driven, so the earliest ticks were dropped
  // rather than the latest.
  EXPECT_GT(sent.front().tick, per_tick.begin()->first) << "the oldest ticks were dropped";
}

struct FeedResetCase {
  std::string name;
  bool connected_at_start;
};

class ForceLoopFeed : public testing::TestWithParam<FeedResetCase> {};

TEST_P(ForceLoopFeed, StartsAfreshWhenTheSnapshotAppearsOrGoes) {
  const FeedResetCase& c = GetParam();
  LoopRig rig;
  // Driving is off, so the counters move only with the feed and the loop's turns, not with any
  // wheel output.
  rig.shared->drive = false;
  const double t0 = rig.start();
  const auto connect = [&](bool connected) {
    // The header's status field stands for the simulator being connected: 1 connects it and 0
    // drops it.
    rig.simulator->set_header_field(vxf::irsdk_header_field::kStatus, connected ? 1 : 0);
  };
  connect(c.connected_at_start);
  rig.clock->every(t0 + 1, 1000.0 / 60.0, [&] { rig.publish(TickValues{}); });
  rig.clock->at(t0 + 1000, [&] { connect(!c.connected_at_start); });
  std::optional<VxStatus> before;
  std::optional<VxStatus> after;
  // The first read comes 10 ms before the flip, so it sees about 990 turns on the 1 ms grid.
  rig.clock->at(t0 + 990, [&] { before = rig.status(); });
  rig.clock->at(t0 + 1300, [&] {
    after = rig.status();
    rig.shared->run = false;
  });
  ASSERT_FALSE(rig.run());
  ASSERT_TRUE(before && before->measure && after && after->measure);
  EXPECT_EQ(before->iracing, c.connected_at_start);
  EXPECT_EQ(after->iracing, !c.connected_at_start);
  // About 990 turns before the change, and at most 300 ms of turns after it, show that the
  // counters were cleared at the change.
  EXPECT_GT(before->measure->turn.count, 700U);
  // Cleared whole at the change: only the turns since then are counted.
  EXPECT_LT(after->measure->turn.count, 300U);
  // Once the snapshot is gone, no tick can be counted after the reset. When it appears, ticks may
  // already have arrived, so that case is not checked.
  if (c.connected_at_start) {
    EXPECT_EQ(after->measure->ticks, 0U);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ForceLoopFeed,
                         testing::Values(FeedResetCase{"SnapshotAppears", false},
                                         FeedResetCase{"SnapshotGoes", true}),
                         [](const testing::TestParamInfo<FeedResetCase>& info) { return info.param.name; });

// Each case names a state and reason that must appear during the run, and must appear without the
// busy wheel's message.
struct KeptDetailCase {
  std::string name;
  TickValues later;  // from 3 s on
  std::string hidden_state;
  std::uint8_t hidden_reason;
};

class ForceLoopKeptDetail : public testing::TestWithParam<KeptDetailCase> {};

// A wheel another program holds is refused with its message; the message is
// shown only with that same reason, not while the loop is taking the wheel
// again or waits for something else.
TEST_P(ForceLoopKeptDetail, ABusyWheelsMessageShowsOnlyWithItsOwnReason) {
  const KeptDetailCase& c = GetParam();
  LoopRig rig;
  // The wheel's acquire is set to fail with this message, which the status should keep as its
  // detail.
  rig.wheel->fail("acquire", "", "held by another program");
  const double t0 = rig.start();
  // Default tick values are published for the first 3 s. After that the case's later values take
  // over.
  TickValues sending;
  rig.clock->every(t0 + 1, 1000.0 / 60.0, [&] { rig.publish(sending); });
  rig.clock->at(t0 + 3000, [&] { sending = c.later; });
  rig.clock->at(t0 + 5000, [&] { rig.shared->run = false; });
  struct Seen {
    std::string state;
    std::uint8_t reason;
    std::optional<std::string> detail;
  };
  std::vector<Seen> seen;
  // A status is recorded only when its state, reason or detail changes. This leaves a short run of
  // distinct statuses to walk through.
  rig.on_turn = [&](const TurnTrace&) {
    const VxStatus status = rig.status();
    if (seen.empty() || seen.back().state != status.state || seen.back().reason != status.reason ||
        seen.back().detail != status.detail) {
      seen.push_back(Seen{std::string(status.state), status.reason, status.detail});
    }
  };
  ASSERT_FALSE(rig.run());

  bool shown = false;
  bool hidden = false;
  for (const Seen& s : seen) {
    // Only a waiting status with the busy-wheel reason may carry the message. Every other recorded
    // status must show no detail at all.
    if (s.state == "waiting" && s.reason == code_of(FfbStatus::wheel_busy)) {
      EXPECT_THAT(s.detail, testing::Optional(testing::HasSubstr("held by another program")));
      shown = true;
      continue;
    }
    EXPECT_FALSE(s.detail) << s.state << " " << int{s.reason};
    if (s.state == c.hidden_state && s.reason == c.hidden_reason) hidden = true;
  }
  EXPECT_TRUE(shown);
  EXPECT_TRUE(hidden);
}

// In WhileTaking the values stay at the default, and the loop must show "taking" with no reason.
// In WithAnotherReason the garage ticks lead to waiting with the garage reason.
INSTANTIATE_TEST_SUITE_P(Cases, ForceLoopKeptDetail,
                         testing::Values(KeptDetailCase{"WhileTaking", TickValues{}, "taking", kNoReason},
                                         KeptDetailCase{"WithAnotherReason", TickValues{4.0, true, true},
                                                        "waiting", code_of(FfbStatus::garage)}),
                         [](const testing::TestParamInfo<KeptDetailCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tolvek::vx::test
