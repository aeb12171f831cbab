/*
 * Checks lap_json, which writes a vxf::LapStats record as JSON: raw counters pass through, derived
 * figures such as percentages and means are computed from them, and the per-zone and torque
 * histograms become arrays. An empty record shows which figures turn null when their divisor is
 * zero, and a last test pins how the torque histogram is trimmed.
 */
#include "vx_force/report/lap_json.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "base/json_writer.hpp"

namespace tolvek::vx {
namespace {

using nlohmann::json;

// n comma-separated zeros.
std::string zeros(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += i == 0 ? "0" : ",0";
  return out;
}

// The derived figures trace back as: clip_pct = clipped 1 / samples 8 = 12.5, unscaled_clip_pct =
// 3 / 8 = 37.5, mean = sum 1.0 / steps 4 = 0.25, and stats.samples reports steps; slips appear as
// snaps and max_force_nm as strength_nm.
TEST(LapJson, WritesEveryCounterOfALap) {
  vxf::LapStats lap;
  lap.has_lap = 1;
  lap.lap = 5;
  lap.samples = 8;
  lap.clipped = 1;
  lap.unscaled = 3;
  lap.kerb_s = 1.25;
  lap.rear_s = 2.0;
  lap.abs_s = -0.25;
  lap.off_s = std::numeric_limits<double>::quiet_NaN();
  lap.strikes = 2;
  lap.grip_times = 1;
  lap.reserve_times = 4294967295U;
  lap.impacts = 3;
  lap.slips = 6;
  lap.steps = 4;
  lap.seconds = 0.015625;
  lap.clipped_steps = 1;
  lap.clipped_s = 0.125;
  lap.peak = 1.0;
  lap.sum = 1.0;
  lap.iracing_peak_nm = 8.25;
  lap.cap = 0.5;
  lap.max_force_nm = 20.0;
  lap.torque_bins[0] = 2;
  lap.torque_bins[79] = 1;
  lap.bin_steps[99] = 4;
  lap.bin_knee[0] = 1;
  lap.bin_front[0] = 255;
  lap.bin_impacts[50] = 3;
  lap.lockups = 1;
  lap.lock_s = 0.75;
  lap.shifts = 2;
  lap.bumps = 9;
  lap.cues_played = {1, 2, 3};
  lap.cues_missed = {0, 0, 1};
  lap.cues_good = {4294967295U, 0, 0};

  // Halves round away from zero (1.25 to 1.3, -0.25 to -0.3, 0.75 to 0.8, 0.125 to 0.13), NaN
  // off_s is null, the torque array stops at bin 79, every zone array has 100 entries, and
  // bin_steps feeds the samples zone.
  EXPECT_EQ(write_json(lap_json(lap)),
            R"({"abs_s":-0.3,)"
            R"("car":{"bumps":9,"limiter_s":0.0,"lock_s":0.8,"lockups":1,"shifts":2,"spin_s":0.0,"spins":0},)"
            R"("clip_pct":12.5,"cues":{"good":[4294967295,0,0],"missed":[0,0,1],"played":[1,2,3]},)"
            R"("grip_s":0.0,"grip_times":1,"impacts":3,"kerb_s":1.3,"lap":5,"off_s":null,"rear_s":2.0,)"
            R"("rear_times":0,"reserve_s":0.0,"reserve_times":4294967295,"snaps":6,)"
            R"("stats":{"cap":0.5,"clipped":1,"clipped_s":0.13,"iracing_peak_nm":8.3,"knee":0,"knee_s":0.0,)"
            R"("mean":0.25,"peak":1.0,"samples":4,"seconds":0.02,"strength_nm":20.0,)"
            R"("torque":[2,)" +
                zeros(78) +
                R"(,1],"torque_bin_nm":1.0,)"
                R"("zones":{"clipped":[)" +
                zeros(100) + R"(],"front":[255,)" + zeros(99) + R"(],"impacts":[)" + zeros(50) + ",3," +
                zeros(49) + R"(],"knee":[1,)" + zeros(99) + R"(],"rear":[)" + zeros(100) +
                R"(],"samples":[)" + zeros(99) +
                R"(,4]}},)"
                R"("strikes":2,"unscaled_clip_pct":37.5})");
}

// With no lap number, no samples and no steps, lap, both percentages and the mean are null instead
// of divided by zero; the torque array is empty, but the zone arrays keep their 100 entries.
TEST(LapJson, AnEmptyLapWritesNullsWhereNothingWasCounted) {
  const json empty = lap_json(vxf::LapStats{});
  EXPECT_TRUE(empty["lap"].is_null());
  EXPECT_TRUE(empty["clip_pct"].is_null());
  EXPECT_TRUE(empty["unscaled_clip_pct"].is_null());
  EXPECT_TRUE(empty["stats"]["mean"].is_null());
  EXPECT_EQ(write_json(empty["stats"]["peak"]), "0.0");
  EXPECT_EQ(write_json(empty["stats"]["torque"]), "[]");
  EXPECT_EQ(write_json(empty["stats"]["torque_bin_nm"]), "1.0");
  for (const auto& [name, zone] : empty["stats"]["zones"].items()) EXPECT_EQ(zone.size(), 100U) << name;
}

// Zeros before and between counted bins are kept; only those after bin 12 are dropped.
TEST(LapJson, TheTorqueHistogramEndsAtItsLastCountedBin) {
  vxf::LapStats lap;
  lap.torque_bins[3] = 1;
  lap.torque_bins[12] = 7;
  EXPECT_EQ(write_json(lap_json(lap)["stats"]["torque"]), "[0,0,0,1,0,0,0,0,0,0,0,0,7]");
}

}  // namespace
}  // namespace tolvek::vx
