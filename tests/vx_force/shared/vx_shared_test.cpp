/*
 * Checks VxShared, the record the force loop and its callers share: its lock-guarded fields and
 * atomics start at defaults, vx_shared_init hands every thread one record, heartbeat_us_of
 * converts milliseconds to saturated microseconds, and the status helpers map reason and
 * preview-end codes to words and build the off and starting records.
 */
#include "vx_force/shared/vx_shared.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace tolvek::vx {
namespace {

// The texture and assist defaults hold before any core value arrives; car, car effects, demo and
// device start empty, and the status has no state and no reason.
TEST(VxShared, StartsWithTheDefaultsTheLoopExpectsBeforeTheCoreAnswers) {
  VxShared shared;
  const auto textures = *shared.textures.lock();
  EXPECT_EQ(textures.kerb, 1.0);
  EXPECT_EQ(textures.reserve, 0.6);
  EXPECT_EQ(textures.engine, 0.3);
  EXPECT_EQ(textures.preset, vxf::FeelPreset::kOff);
  const auto assists = *shared.cues_assists.lock();
  EXPECT_TRUE(assists.impact);
  EXPECT_EQ(assists.cue_track.count, 0U);
  EXPECT_FALSE(shared.car_effects.lock()->redline_rpm.has_value());
  EXPECT_FALSE(shared.car.lock()->has_value());
  EXPECT_FALSE(shared.demo.lock()->has_value());
  EXPECT_EQ(*shared.device.lock(), nullptr);
  const auto status = *shared.status.lock();
  EXPECT_TRUE(status.state.empty());
  EXPECT_EQ(status.reason, kNoReason);
  // No loop may run on a cap or detail the core has not given yet.
  EXPECT_EQ(shared.cap_milli.load(), 0U);
  EXPECT_EQ(shared.detail_milli.load(), 0U);
  EXPECT_FALSE(shared.run.load() || shared.stop.load() || shared.active.load());
}

TEST(VxShared, EveryThreadGetsTheSameProcessRecord) {
  std::vector<VxShared*> seen(4);
  std::vector<std::thread> threads;
  // Four threads call vx_shared_init at once and must all get the same pointer as a later call.
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = vx_shared_init().get(); });
  for (auto& thread : threads) thread.join();
  for (auto* record : seen) EXPECT_EQ(record, vx_shared_init().get());
}

TEST(VxShared, HeartbeatMicrosecondsSaturate) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    double ms;
    std::uint64_t us;
  };
  // Multiplies by 1000 and clamps to the uint64 range: negatives and NaN give 0, anything above
  // the maximum gives the maximum, and 1e15 ms gives exactly 1e18 us.
  const Case cases[] = {
      {1.5, 1500},   {0.0, 0},         {-3.0, 0},      {NAN, 0},
      {1e300, kMax}, {INFINITY, kMax}, {-INFINITY, 0}, {1e15, 1000000000000000000U},
  };
  for (const auto& c : cases) EXPECT_EQ(heartbeat_us_of(c.ms), c.us) << c.ms;
}

// Reason words stop at code 16; preview-end words cover the reasons plus their own codes, so
// iracing_ffb_on still reads as an end.
TEST(VxStatus, WordsOfReasonsAndPreviewEnds) {
  EXPECT_EQ(ffb_status_word(0), "no_iracing");
  EXPECT_EQ(ffb_status_word(11), "wheel_lost");
  EXPECT_EQ(ffb_status_word(16), "on_track");
  EXPECT_EQ(ffb_status_word(17), std::nullopt);
  EXPECT_EQ(ffb_status_word(kNoReason), std::nullopt);
  // The preview's own end codes never read as reasons.
  EXPECT_EQ(demo_end_word(kDemoEndDone), "done");
  EXPECT_EQ(demo_end_word(kDemoEndStopped), "stopped");
  EXPECT_EQ(demo_end_word(kDemoEndOff), "off");
  EXPECT_EQ(demo_end_word(kDemoEndNoWheel), "no_wheel");
  EXPECT_EQ(demo_end_word(code_of(FfbStatus::iracing_ffb_on)), "iracing_ffb_on");
  EXPECT_EQ(demo_end_word(20), std::nullopt);
  EXPECT_EQ(demo_end_word(kDemoNotEnded), std::nullopt);
}

TEST(VxStatus, OffAndStartingRecordsCarryNoReasonAndNothingElse) {
  const auto off = off_status();
  EXPECT_EQ(off.state, "off");
  EXPECT_EQ(off.reason, kNoReason);
  EXPECT_FALSE(off.measure || off.feel || off.demo || off.detail || off.wheel || off.car);
  EXPECT_TRUE(off.sent.empty());
  EXPECT_EQ(off.tick_ms, 0.0);
  // A starting record carries only the cap it is given, in mode 0 with no reason.
  const auto starting = starting_status(0.75);
  EXPECT_EQ(starting.state, "starting");
  EXPECT_EQ(starting.cap, 0.75);
  EXPECT_EQ(starting.reason, kNoReason);
  EXPECT_EQ(starting.mode, 0);
}

}  // namespace
}  // namespace tolvek::vx
