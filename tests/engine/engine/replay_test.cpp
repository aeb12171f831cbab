// Drives the whole engine over the real recordings the way the force loop
// does: one tick per record at 60 Hz and an output every 1 ms in between.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "irsdk/irsdk.hpp"
#include "stats/stats.hpp"
#include "support/alloc/alloc_counter.hpp"
#include "support/engine/every_effect.hpp"
#include "support/telemetry/recording.hpp"

namespace vxf {
namespace {

struct Tick {
  TelemetrySnapshot snapshot;
  double time_ms = 0.0;
};

// Every tick of a recording, oldest first, 60 Hz apart.
std::vector<Tick> load_ticks(const std::string& file) {
  std::vector<Tick> ticks;
  const std::optional<vxtest::Recording> rec = vxtest::Recording::load(vxtest::telemetry_path(file));
  if (!rec) {
    ADD_FAILURE() << "cannot read " << file;
    return ticks;
  }
  for (const TelemetrySnapshot& snapshot : vxtest::read_ticks(*rec)) {
    ticks.push_back({snapshot, static_cast<double>(ticks.size()) * (1000.0 / 60.0)});
  }
  return ticks;
}

// Every effect and assist switched on, with cues for evenly spaced corners.
void switch_everything_on(ForceEngine& e) {
  std::vector<Corner> corners;
  for (int i = 0; i < 8; ++i) {
    Corner c;
    c.id = i;
    c.from_m = 200.0 * i;
    c.to_m = 200.0 * i + 150.0;
    c.brake_m = c.from_m + 20.0;
    c.gas_m = c.from_m + 90.0;
    c.min_m = c.from_m + 60.0;
    c.min_mps = 25.0;
    corners.push_back(c);
  }
  vxtest::switch_everything_on(e, corners);
}

struct ReplayFigures {
  std::uint64_t unusable_ticks = 0;  // no torque ratio: the loop would wait
  std::uint64_t turns = 0;
  std::uint64_t outside_cap = 0;
  std::uint64_t not_finite = 0;
  std::uint64_t sign_checked = 0;
  std::uint64_t sign_agreed = 0;
  std::uint64_t lap_changes = 0;
};

// The force loop's side: input by mode from the trend filter, the engine's
// output at every 1 ms turn while the tick has a usable torque.
class Replay {
 public:
  Replay(double cap, OutputMode mode) : cap_(cap), mode_(mode) {}

  ForceEngine engine = new_engine();
  ReplayFigures figures;

  void tick(const Tick& tick, double offset_ms = 0.0) {
    const TelemetrySnapshot& s = tick.snapshot;
    const double t = tick.time_ms + offset_ms;
    const std::optional<double> ratio = torque_ratio(s);
    // The loop also waits off track; the engine is fed anyway here, as it
    // must cope with every tick it may be given.
    if (!ratio) {
      ++figures.unusable_ticks;
      reset_motion(engine);
      return;
    }
    const double max_force = static_cast<double>(s.max_force_nm.value);
    update_trend(trend_, s, t, max_force);
    const std::int32_t lap_before = engine.this_lap.lap;
    engine_update(engine, s, t);
    if (engine.this_lap.lap != lap_before) {
      ++figures.lap_changes;
    }
    for (double now = t; now < t + trend_.period_ms; now += 1.0) {
      turn(now, *ratio, max_force);
    }
  }

 private:
  double input(double now, double ratio) const {
    if (!trend_.has_tick) {
      return ratio;
    }
    const double k = std::floor(std::max(now - trend_.tick_ms, 0.0) / (trend_.period_ms / 6.0) + 0.000001);
    if (mode_ == OutputMode::kHz360) {
      return trend_.samples[static_cast<std::size_t>(std::min(k, 5.0))];
    }
    return trend_.last;
  }

  void turn(double now, double ratio, double max_force) {
    const double x = input(now, ratio);
    const double v = engine_output(engine, x, max_force, cap_, mode_, now);
    ++figures.turns;
    if (!std::isfinite(v)) {
      ++figures.not_finite;
    }
    if (!(std::abs(v) <= cap_)) {
      ++figures.outside_cap;
    }
    // The sign that matters to a driver: a clear torque that has kept its side.
    const double side = x > 0.0 ? 1.0 : -1.0;
    if (side != side_) {
      side_ = side;
      side_since_ = now;
    }
    if (std::abs(x) >= 0.15 && now - side_since_ >= 50.0) {
      ++figures.sign_checked;
      if (v * side > 0.0) {
        ++figures.sign_agreed;
      }
    }
  }

  double cap_;
  OutputMode mode_;
  TrendFilter trend_;
  double side_ = 0.0;
  double side_since_ = 0.0;
};

class RecordingReplay : public ::testing::TestWithParam<std::string> {};

TEST_P(RecordingReplay, StaysWithinTheCapAndFollowsTheTorque) {
  const std::vector<Tick> ticks = load_ticks(GetParam());
  ASSERT_FALSE(ticks.empty());
  for (const bool everything : {false, true}) {
    for (const OutputMode mode : {OutputMode::kMirror, OutputMode::kHz360}) {
      Replay replay(0.7, mode);
      if (everything) {
        switch_everything_on(replay.engine);
      }
      for (const Tick& tick : ticks) {
        replay.tick(tick);
      }
      const ReplayFigures& f = replay.figures;
      const std::string label = GetParam() + (everything ? " with every effect" : " plain");
      // Every tick of these recordings carries a usable torque; a reader
      // that slices records out of place produces ticks that do not.
      EXPECT_EQ(f.unusable_ticks, 0U) << label;
      EXPECT_EQ(f.not_finite, 0U) << label;
      EXPECT_EQ(f.outside_cap, 0U) << label;
      EXPECT_GE(replay.engine.peak_nm, 4.0) << label;
      EXPECT_LE(replay.engine.peak_nm, 120.0) << label;
      if (f.sign_checked > 0) {
        EXPECT_GE(static_cast<double>(f.sign_agreed), 0.99 * static_cast<double>(f.sign_checked)) << label;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Recordings, RecordingReplay,
                         ::testing::Values("w13-redbullring-disk.ibt", "w13-monza-live-memory.bin",
                                           "formulavee-tsukuba-disk.ibt"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param.substr(0, info.param.find('.'));
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

TEST(Replay, FullRecordingLearnsThePeakAndCountsTheLaps) {
  const std::vector<Tick> ticks = load_ticks("formulavee-tsukuba-disk.ibt");
  Replay replay(1.0, OutputMode::kHz360);
  for (const Tick& tick : ticks) {
    replay.tick(tick);
  }
  const ForceEngine& e = replay.engine;
  EXPECT_GE(e.hist_count, 600U);
  EXPECT_NE(e.peak_nm, 40.0);  // learned from the car, not the default
  EXPECT_GT(e.peak_nm, 4.0);
  EXPECT_LT(e.peak_nm, 60.0);
  EXPECT_GE(replay.figures.lap_changes, 3U);
  ASSERT_TRUE(e.last_lap);
  EXPECT_GT(e.last_lap->samples, 0U);
  EXPECT_GT(replay.figures.sign_checked, 1000U);
}

TEST(Replay, AMinuteOfDrivingAllocatesNothing) {
  const std::vector<Tick> ticks = load_ticks("formulavee-tsukuba-disk.ibt");
  ASSERT_FALSE(ticks.empty());
  Replay replay(0.8, OutputMode::kHz360);
  switch_everything_on(replay.engine);
  std::uint64_t allocations = 0;
  {
    vxtest::AllocationCounter counter;
    // 3600 ticks: the recording again from its start once it runs out.
    for (std::size_t i = 0; i < 3600; ++i) {
      Tick tick = ticks[i % ticks.size()];
      tick.snapshot.tick_count = static_cast<std::uint32_t>(i + 1);
      replay.tick(tick, static_cast<double>(i / ticks.size()) * ticks.size() * 1000.0 / 60.0);
    }
    allocations = counter.count();
  }
  EXPECT_EQ(allocations, 0U);
  EXPECT_GE(replay.figures.turns, 50000U);
}

}  // namespace
}  // namespace vxf
