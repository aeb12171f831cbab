/*
 * Checks waiting_reason, which picks from a telemetry snapshot and its age why the loop waits
 * instead of driving. The table starts from a tick that drives, applies one change, and expects
 * the first failing check in the chain to win, or no reason at all. Other tests cover the case
 * with no snapshot, the stale limit derived from the tick rate, and the tick period's 60 Hz
 * fallback.
 */
#include "vx_force/loop/status_chain.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace tolvek::vx {
namespace {

// A tick that lets the loop drive: in the car, on track, the simulator's own
// force feedback off, torque and wheel strength present, 60 Hz.
vxf::TelemetrySnapshot driving_tick() {
  // At 60 Hz the stale limit is 3 ticks = 50 ms, which the "StaleAfterThreeTicks" and
  // "NotStaleAtThreeTicks" cases straddle.
  vxf::TelemetrySnapshot s;
  s.tick_rate = 60.0;
  s.tick_count = 100;
  s.on_track = vxf::kBoolTrue;
  s.in_garage = vxf::kBoolFalse;
  s.replay = vxf::kBoolFalse;
  s.ffb_enabled = vxf::kBoolFalse;
  // Index 5 is the newest sub-sample, the one the "NewestSubSampleNotFinite" case spoils.
  s.torque_samples = {1.0F, 2.0F, 3.0F, 4.0F, 5.0F, 6.0F};
  s.torque_count = 6;
  // {1, 20.0F} is a present strength of 20 N·m, {} counts as none, and {1, 0.4F} counts as too
  // small.
  s.max_force_nm = {1, 20.0F};
  return s;
}

// An empty `reason` means the loop should drive. `name` becomes the test's name.
struct ChainCase {
  std::string name;
  std::function<void(vxf::TelemetrySnapshot&)> change;
  double age_ms;
  std::optional<FfbStatus> reason;
};

class StatusChain : public testing::TestWithParam<ChainCase> {};

TEST_P(StatusChain, FirstTestThatHoldsWins) {
  vxf::TelemetrySnapshot s = driving_tick();
  GetParam().change(s);
  // The age is measured from the read at 1,000 ms, so a case's age_ms is the time since the
  // snapshot was read.
  const double read_at = 1000.0;
  EXPECT_EQ(waiting_reason(s, read_at, read_at + GetParam().age_ms), GetParam().reason);
}

const auto kAsIs = [](vxf::TelemetrySnapshot&) {};

// The order follows from the cases: stale beats the garage, replay beats the garage, and the stale
// limit is inclusive, so 50.0 ms is fresh and 50.1 ms is stale.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusChain,
    testing::Values(
        ChainCase{"Drives", kAsIs, 10.0, std::nullopt},
        ChainCase{"StaleAfterThreeTicks", kAsIs, 50.1, FfbStatus::stale},
        ChainCase{"NotStaleAtThreeTicks", kAsIs, 50.0, std::nullopt},
        ChainCase{"StaleEvenInTheGarage", [](auto& s) { s.in_garage = vxf::kBoolTrue; }, 60.0,
                  FfbStatus::stale},
        ChainCase{"ReplayInTheGarageIsReplay",
                  [](auto& s) {
                    s.in_garage = vxf::kBoolTrue;
                    s.replay = vxf::kBoolTrue;
                  },
                  0.0, FfbStatus::replay},
        ChainCase{"Garage", [](auto& s) { s.in_garage = vxf::kBoolTrue; }, 0.0, FfbStatus::garage},
        ChainCase{"NotOnTrack", [](auto& s) { s.on_track = vxf::kBoolFalse; }, 0.0, FfbStatus::not_in_car},
        ChainCase{"OnTrackMissing", [](auto& s) { s.on_track = vxf::kBoolMissing; }, 0.0,
                  FfbStatus::not_in_car},
        ChainCase{"SimulatorsOwnForceFeedbackOn", [](auto& s) { s.ffb_enabled = vxf::kBoolTrue; }, 0.0,
                  FfbStatus::iracing_ffb_on},
        ChainCase{"SimulatorsForceFeedbackUnknown", [](auto& s) { s.ffb_enabled = vxf::kBoolMissing; }, 0.0,
                  FfbStatus::iracing_ffb_unknown},
        ChainCase{"NoTorqueAtAll",
                  [](auto& s) {
                    // Neither sub-samples nor a single torque are present, so there is no torque.
                    s.torque_count = 0;
                    s.wheel_torque = {};
                  },
                  0.0, FfbStatus::no_torque},
        ChainCase{"NewestSubSampleNotFinite", [](auto& s) { s.torque_samples[5] = std::nanf(""); }, 0.0,
                  FfbStatus::no_torque},
        ChainCase{"SingleTorqueWithoutSubSamples",
                  [](auto& s) {
                    // Without sub-samples, a single torque value is enough to drive.
                    s.torque_count = 0;
                    s.wheel_torque = {1, 4.0F};
                  },
                  0.0, std::nullopt},
        ChainCase{"NoWheelStrength", [](auto& s) { s.max_force_nm = {}; }, 0.0, FfbStatus::no_strength},
        ChainCase{"WheelStrengthTooSmall",
                  [](auto& s) {
                    s.max_force_nm = {1, 0.4F};
                  },
                  0.0, FfbStatus::no_strength},
        // Without a usable tick rate the stale limit is 50 ms.
        ChainCase{"TickRateZeroStaleAfter50ms", [](auto& s) { s.tick_rate = 0.0; }, 50.5, FfbStatus::stale},
        ChainCase{"TickRateZeroFreshAt50ms", [](auto& s) { s.tick_rate = 0.0; }, 50.0, std::nullopt},
        ChainCase{"TickRate360StaleAfter8ms", [](auto& s) { s.tick_rate = 360.0; }, 8.4, FfbStatus::stale}),
    [](const testing::TestParamInfo<ChainCase>& info) { return info.param.name; });

// No snapshot means no simulator, whatever the times.
TEST(StatusChain, NoSnapshotMeansNoSimulator) {
  EXPECT_EQ(waiting_reason(std::nullopt, 0.0, 0.0), FfbStatus::no_iracing);
}

// The limit is three tick periods capped at 1,000 ms, with 50 ms for a rate that is zero, negative
// or NaN. A rate of 1 Hz would give 3,000 ms and one of 2 Hz 1,500 ms, both capped, while 100,000
// Hz gives 0.03 ms with no floor.
TEST(StatusChain, TheStaleLimitIsThreeTicksAtMostOneSecond) {
  struct Case {
    double rate;
    double limit_ms;
  };
  const double nan = std::nan("");
  for (const Case c :
       {Case{0.0, 50.0}, Case{-60.0, 50.0}, Case{nan, 50.0}, Case{1.0, 1000.0}, Case{2.0, 1000.0},
        Case{60.0, 50.0}, Case{360.0, 3000.0 / 360.0}, Case{600.0, 5.0}, Case{100000.0, 0.03}}) {
    vxf::TelemetrySnapshot s = driving_tick();
    s.tick_rate = c.rate;
    EXPECT_DOUBLE_EQ(stale_limit_ms(s), c.limit_ms) << c.rate;
  }
}

// The expected value is 1000.0 / 60.0 as a double. Zero, NaN and no snapshot all fall back to it.
TEST(StatusChain, TickPeriodFallsBackToSixtyHertz) {
  vxf::TelemetrySnapshot s = driving_tick();
  EXPECT_DOUBLE_EQ(tick_period_ms(s), 1000.0 / 60.0);
  s.tick_rate = 0.0;
  EXPECT_EQ(tick_period_ms(s), 16.666666666666668);
  s.tick_rate = std::nan("");
  EXPECT_EQ(tick_period_ms(s), 16.666666666666668);
  EXPECT_EQ(tick_period_ms(std::nullopt), 16.666666666666668);
}

}  // namespace
}  // namespace tolvek::vx
