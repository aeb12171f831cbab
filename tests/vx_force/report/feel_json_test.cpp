/*
 * Checks how feel_json turns a FeelSnapshot into JSON and how status_report embeds it. One
 * hand-built snapshot is serialized and compared whole, with keys in sorted order, flags not set
 * written as false and unset optional figures as null. Further tests cover both lap records, an
 * absent car, and cue_level_json, which hands out the present cue-level slots one per call while
 * advancing a cursor.
 */
#include "vx_force/report/feel_json.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "base/json_writer.hpp"
#include "vx_force/report/lap_json.hpp"
#include "vx_force/report/status_report.hpp"

namespace tolvek::vx {
namespace {

using nlohmann::json;

// Sets only cue slots 1 and 3, so the written cue_levels array has just those two entries; fields
// left at their defaults show up as false flags, a null last_lap and a null gain_nm.
FeelSnapshot sample_snapshot() {
  FeelSnapshot snapshot;
  snapshot.cue_levels[1] = CueLevel{-4, {1, 2, 3}};
  snapshot.cue_levels[3] = CueLevel{7, {0, 0, 0}};
  snapshot.auto_times = 1.0625;
  snapshot.auto_corners = 3;
  snapshot.auto_on = true;
  snapshot.peak_nm = 12.125;
  snapshot.learned_s = 12.5;
  snapshot.fit = 0.75;
  snapshot.ratio = 3.25;
  snapshot.strength_nm = 20.0;
  snapshot.room = 0.4;
  snapshot.recent_peak = 0.0625;
  snapshot.power_now = 1.0;
  snapshot.unit = 0.075;
  // NaN is written as null rather than as a number.
  snapshot.road_rms = std::numeric_limits<double>::quiet_NaN();
  snapshot.acting.kerb = true;
  snapshot.acting.engine = true;
  snapshot.missing.abs = true;
  snapshot.learned = true;
  snapshot.abs_seen = true;
  snapshot.damping_now = true;
  snapshot.car_acting.lockup = true;
  snapshot.car_acting.bumps = true;
  snapshot.preset = vxf::FeelPreset::kNormal;
  return snapshot;
}

TEST(FeelJson, WritesTheEngineFiguresWithTheCarNameWhole) {
  const FeelSnapshot snapshot = sample_snapshot();
  // 130 characters, written whole: unlike the status report's wheel and detail texts, the car name
  // is not cut.
  const std::string car(130, 'c');
  // Each figure is rounded to its own precision: 1.0625 becomes 1.063, 12.125 becomes 12.13, 12.5
  // becomes 13.0 and 3.25 becomes 3.3; this_lap is whatever lap_json gives for the same record.
  EXPECT_EQ(
      write_json(feel_json(car, snapshot)),
      R"({"abs_seen":true,)"
      R"("acting":{"abs":false,"engine":true,"grip":false,"kerb":true,"rear":false,"reserve":false},)"
      R"("auto":{"corners":3,"gain_nm":null,"on":true,"settled":false,"times":1.063},)"
      R"("car":")" +
          car +
          R"(",)"
          R"("car_acting":{"bumps":true,"limiter":false,"lockup":true,"shift":false,"spin":false},)"
          R"("car_missing":{"bumps":false,"limiter":false,"lockup":false,"shift":false,"spin":false},)"
          R"("cue_levels":[{"id":-4,"levels":[1,2,3]},{"id":7,"levels":[0,0,0]}],)"
          R"("damping_now":true,"fit":0.75,"last_lap":null,"learned":true,"learned_s":13.0,)"
          R"("missing":{"abs":true,"engine":false,"grip":false,"kerb":false,"rear":false,"reserve":false},)"
          R"("peak_nm":12.13,"power_now":1.0,"ratio":3.3,"recent_clipped":false,"recent_peak":0.063,)"
          R"("road_rms":null,"room":0.4,"strength_nm":20.0,"textures":"normal","this_lap":)" +
          write_json(lap_json(snapshot.this_lap)) + R"(,"unit":0.075})");
}

TEST(FeelJson, WritesBothLapsAndNullsForAnAbsentCar) {
  FeelSnapshot snapshot = sample_snapshot();
  snapshot.this_lap.has_lap = 1;
  snapshot.this_lap.lap = 3;
  snapshot.last_lap = vxf::LapStats{};
  snapshot.last_lap->has_lap = 1;
  snapshot.last_lap->lap = 2;
  snapshot.auto_gain_nm = 8.125;
  const json feel = feel_json(std::nullopt, snapshot);
  EXPECT_TRUE(feel["car"].is_null());
  EXPECT_EQ(feel["this_lap"]["lap"], 3);
  EXPECT_EQ(feel["last_lap"]["lap"], 2);
  EXPECT_EQ(write_json(feel["auto"]["gain_nm"]), "8.13");

  // Within the report, the car is the status's.
  VxStatus status;
  status.car = "Car";
  status.feel = snapshot;
  EXPECT_EQ(status_report(status)["feel"]["car"], "Car");
}

// Each call returns the first present slot at or after next and leaves next just past it; with
// none left it returns nullopt and sets next to kCueLevelSlots. Here slot 0 gives next 1, then the
// skip over empty slot 1 lands on slot 2 and gives next 3.
TEST(FeelJson, CueLevelsSkipAbsentEntriesOneStepAtATime) {
  std::array<std::optional<CueLevel>, kCueLevelSlots> row{};
  std::size_t next = 0;
  EXPECT_EQ(cue_level_json(row, next), std::nullopt);
  EXPECT_EQ(next, kCueLevelSlots);

  row[0] = CueLevel{1, {3, 2, 1}};
  // The extremes of a 32-bit signed id and a 64-bit unsigned level must pass through unchanged.
  row[2] = CueLevel{-2147483647 - 1, {0, 18446744073709551615U, 0}};
  next = 0;
  EXPECT_EQ(write_json(*cue_level_json(row, next)), R"({"id":1,"levels":[3,2,1]})");
  EXPECT_EQ(next, 1U);
  EXPECT_EQ(write_json(*cue_level_json(row, next)),
            R"({"id":-2147483648,"levels":[0,18446744073709551615,0]})");
  EXPECT_EQ(next, 3U);
  EXPECT_EQ(cue_level_json(row, next), std::nullopt);
}

}  // namespace
}  // namespace tolvek::vx
