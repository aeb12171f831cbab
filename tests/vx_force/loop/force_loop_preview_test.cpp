// Previews in the force loop: how the loop paces itself while one cannot
// play, and every way a playing preview ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "loop_rig.hpp"

namespace tolvek::vx::test {
namespace {

using testing::HasSubstr;

DemoRequest preview(std::uint64_t id, std::string effect, bool stop = false) {
  DemoRequest request;
  request.id = id;
  request.effect = std::move(effect);
  request.level_slots[0] = 1.0;
  request.level_count = 1;
  request.stop = stop;
  return request;
}

// The garage with the simulator's own force feedback off: where previews play.
constexpr TickValues kInTheGarage{4.0, true, true};

struct PaceCase {
  std::string name;
  std::function<void(LoopRig&)> interrupt;  // at 1 s, while the preview plays
};

class ForceLoopPreviewPace : public testing::TestWithParam<PaceCase> {};

// A begun preview steps at 360 Hz only while it really plays; without a
// wheel or with a cap of 0 its steps stand still, and the loop keeps to
// its 1 ms grid instead of waking for a step that never comes.
TEST_P(ForceLoopPreviewPace, APreviewThatCannotPlayLeavesTheLoopOnItsGrid) {
  const PaceCase& c = GetParam();
  LoopRig rig;
  const double t0 = rig.start();
  rig.publish_every_tick(t0 + 1, kInTheGarage);
  *rig.shared->demo.lock() = preview(7, "kerb");
  rig.clock->at(t0 + 1000, [&] { c.interrupt(rig); });
  std::optional<VxStatus> interrupted;
  rig.clock->at(t0 + 2000, [&] { interrupted = rig.status(); });
  rig.clock->at(t0 + 2200, [&] { rig.shared->run = false; });
  ASSERT_FALSE(rig.run());

  std::size_t turns = 0;
  for (const TurnTrace& t : rig.turns) {
    if (t.now_ms < t0 + 1100 || t.now_ms >= t0 + 2100) continue;
    ++turns;
    EXPECT_TRUE(t.regular) << "a sub-step wake at " << t.now_ms - t0 << " ms";
  }
  EXPECT_EQ(turns, 1000U);
  ASSERT_TRUE(interrupted && interrupted->demo);
  EXPECT_EQ(interrupted->state, "demo");
  EXPECT_EQ(interrupted->demo->end, kDemoNotEnded) << "the preview waits, it has not ended";
}

INSTANTIATE_TEST_SUITE_P(Cases, ForceLoopPreviewPace,
                         testing::Values(PaceCase{"WheelLost",
                                                  [](LoopRig& r) {
                                                    r.wheel->fail("write", "", "device unplugged");
                                                    r.clock->at(r.clock->now_ms() + 50,
                                                                [&r] { r.wheel->heal(); });
                                                  }},
                                         PaceCase{"CapZero", [](LoopRig& r) { r.shared->cap_milli = 0; }}),
                         [](const testing::TestParamInfo<PaceCase>& info) { return info.param.name; });

// What the simulator stand-in publishes every 1/60 s.
struct Ticks {
  TickValues values = kInTheGarage;
  bool publishing = true;
};

struct EndingCase {
  std::string name;
  std::function<void(LoopRig&, Ticks&)> act;  // at 1.5 s, while the preview plays
  std::uint8_t end;
};

class ForceLoopPreviewEnding : public testing::TestWithParam<EndingCase> {};

TEST_P(ForceLoopPreviewEnding, APlayingPreviewEndsWithItsCodeAndLetsTheWheelGo) {
  const EndingCase& c = GetParam();
  LoopRig rig;
  const double t0 = rig.start();
  Ticks ticks;
  rig.clock->every(t0 + 1, 1000.0 / 60.0, [&] {
    if (ticks.publishing) rig.publish(ticks.values);
  });
  *rig.shared->demo.lock() = preview(7, "kerb");
  std::optional<VxStatus> playing;
  rig.clock->at(t0 + 1500, [&] {
    playing = rig.status();
    c.act(rig, ticks);
  });
  std::optional<VxStatus> ended;
  rig.clock->at(t0 + 2000, [&] {
    ended = rig.status();
    rig.shared->run = false;
  });
  ASSERT_FALSE(rig.run());

  ASSERT_TRUE(playing && playing->demo && ended && ended->demo);
  EXPECT_TRUE(playing->demo->playing);
  EXPECT_EQ(ended->demo->id, 7U);
  EXPECT_EQ(ended->demo->end, c.end);
  EXPECT_FALSE(ended->demo->playing);
  EXPECT_FALSE(ended->demo->step);
  EXPECT_THAT(rig.log(), HasSubstr("ZU Viziz: wheel let go"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForceLoopPreviewEnding,
    testing::Values(
        EndingCase{"StopRequest",
                   [](LoopRig& r, Ticks&) { *r.shared->demo.lock() = preview(7, "kerb", true); },
                   kDemoEndStopped},
        EndingCase{"DrivingForbidden", [](LoopRig& r, Ticks&) { r.shared->drive = false; }, kDemoEndOff},
        EndingCase{"OnTrack", [](LoopRig&, Ticks& t) { t.values.in_garage = false; },
                   code_of(FfbStatus::on_track)},
        EndingCase{"SimulatorsOwnForceFeedback", [](LoopRig&, Ticks& t) { t.values.ffb_on = true; },
                   code_of(FfbStatus::iracing_ffb_on)},
        // The simulator lists only the torque and the wheel's strength: no
        // word on its own force feedback.
        EndingCase{
            "SimulatorsForceFeedbackUnknown",
            [](LoopRig& r, Ticks&) { r.simulator->set_header_field(vxf::irsdk_header_field::kNumVars, 3); },
            code_of(FfbStatus::iracing_ffb_unknown)},
        EndingCase{"StaleTelemetry", [](LoopRig&, Ticks& t) { t.publishing = false; },
                   code_of(FfbStatus::stale)}),
    [](const testing::TestParamInfo<EndingCase>& info) { return info.param.name; });

// A new request while a preview plays replaces it: the old one is finished
// as stopped and the new one plays on the wheel already held.
TEST(ForceLoopPreviewEnding, ANewIdReplacesThePlayingPreview) {
  LoopRig rig;
  const double t0 = rig.start();
  rig.publish_every_tick(t0 + 1, kInTheGarage);
  *rig.shared->demo.lock() = preview(7, "kerb");
  rig.clock->at(t0 + 1500, [&] { *rig.shared->demo.lock() = preview(8, "abs"); });
  std::optional<VxStatus> replaced;
  rig.clock->at(t0 + 2000, [&] { replaced = rig.status(); });
  // The new preview is stopped in turn, so its own end shows afterwards.
  rig.clock->at(t0 + 2100, [&] { *rig.shared->demo.lock() = preview(8, "abs", true); });
  rig.clock->at(t0 + 2600, [&] { rig.shared->run = false; });
  ASSERT_FALSE(rig.run());

  ASSERT_TRUE(replaced && replaced->demo);
  EXPECT_EQ(replaced->demo->id, 8U);
  EXPECT_TRUE(replaced->demo->playing);
  EXPECT_EQ(replaced->wheel, "Fake Wheel");
  EXPECT_EQ(rig.wheel->steps_named("connect").size(), 1U) << "the wheel was kept";
  EXPECT_THAT(rig.log(), HasSubstr("ZU Viziz: demo 8 (abs)"));
  const VxStatus end = rig.status();
  ASSERT_TRUE(end.demo);
  EXPECT_EQ(end.demo->id, 8U);
  EXPECT_EQ(end.demo->end, kDemoEndStopped);
}

}  // namespace
}  // namespace tolvek::vx::test
