/*
 * Checks the loop's settings helpers. These cover the car line and figure text, rebuilding the
 * engine only when the chosen car's name changes, bounding the settings the core stored, and the
 * preview unit's fallback and bounds.
 */
#include "vx_force/loop/loop_settings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "vx_force/loop/preview_request.hpp"

namespace tolvek::vx {
namespace {

// Present figures show as Some(x) and absent ones as None. A whole number keeps its ".0", and very
// large or small values use exponent form.
TEST(LoopSettings, CarLineShowsTheCoresFiguresAsSent) {
  EXPECT_EQ(car_line(CarChoice{200.0, "Skip Barber", 12.5}),
            "ZU Viziz: car Skip Barber, clean peak Some(200.0) Nm, auto gain Some(12.5) Nm");
  EXPECT_EQ(car_line(CarChoice{std::nullopt, "Vee", std::nullopt}),
            "ZU Viziz: car Vee, clean peak None Nm, auto gain None Nm");
  struct Case {
    double value;
    const char* text;
  };
  // Each text must parse back to exactly the same double, so the shortened form loses no digits.
  for (const Case& c : {Case{0.1, "0.1"}, Case{40.0, "40.0"}, Case{-7.0, "-7.0"}, Case{1e21, "1.0e+21"},
                        Case{2.5e-7, "2.5e-07"}, Case{1e-7, "1.0e-07"}}) {
    EXPECT_EQ(car_figure_text(c.value), c.text) << c.value;
    EXPECT_EQ(std::stod(car_figure_text(c.value)), c.value) << "reads back the same";
  }
}

// The kerb, detail and learning fields are set beforehand. A rebuild must keep the first two and
// reset the learning count.
TEST(LoopSettings, ANewCarRebuildsTheEngineOnceAndKeepsItsSettings) {
  VxShared shared;
  vxf::ForceEngine engine = vxf::new_engine();
  engine.texture_settings.kerb = 1.7;
  engine.detail = 1.5;
  engine.hist_count = 900;
  std::optional<std::string> current;

  // With no car in the shared state there is no line and nothing changes.
  EXPECT_FALSE(rebuild_for_car(shared, engine, current)) << "no car chosen";

  *shared.car.lock() = CarChoice{200.0, "Skip Barber", std::nullopt};
  const auto line = rebuild_for_car(shared, engine, current);
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "ZU Viziz: car Skip Barber, clean peak Some(200.0) Nm, auto gain None Nm");
  EXPECT_EQ(current, "Skip Barber");
  EXPECT_EQ(engine.peak_nm, 120.0);  // the core's 200 is bounded
  EXPECT_TRUE(engine.peak_from_core);
  EXPECT_EQ(engine.hist_count, 0U);  // learning starts over
  EXPECT_EQ(engine.texture_settings.kerb, 1.7);
  EXPECT_EQ(engine.detail, 1.5);

  // hist_count is set to 5 so that a rebuild would show. Only a change of name rebuilds, so new
  // figures under the same name leave it at 5.
  engine.hist_count = 5;
  *shared.car.lock() = CarChoice{50.0, "Skip Barber", 9.0};  // same name, other figures
  EXPECT_FALSE(rebuild_for_car(shared, engine, current));
  EXPECT_EQ(engine.hist_count, 5U);

  *shared.car.lock() = CarChoice{std::nullopt, "Vee", std::nullopt};
  ASSERT_TRUE(rebuild_for_car(shared, engine, current));
  // Without the core's peak, the engine takes 40 N·m and marks the peak as not from the core.
  EXPECT_EQ(engine.peak_nm, 40.0);
  EXPECT_FALSE(engine.peak_from_core);
}

TEST(LoopSettings, RefreshBoundsWhatTheCoreStored) {
  VxShared shared;
  const double nan = std::nan("");
  *shared.textures.lock() = vxf::TextureSettings{3.0, -1.0, nan, 0.5, 2.0, 0.25, vxf::FeelPreset::kStrong};
  *shared.cues_assists.lock() = CuesAndAssists{{}, 1.5, nan, 2.5, false};
  vxf::CarEffectSettings effects;
  effects.redline_rpm = 30001.0;
  effects.lockup = 5.0;
  effects.bumps = nan;
  *shared.car_effects.lock() = effects;
  shared.auto_gain = true;

  vxf::ForceEngine engine = vxf::new_engine();
  refresh_engine_settings(shared, engine);
  const auto& t = engine.texture_settings;
  EXPECT_EQ(t.kerb, 2.0);
  EXPECT_EQ(t.grip, 0.0);
  EXPECT_EQ(t.rear, 0.0);
  EXPECT_EQ(t.reserve, 0.5);
  EXPECT_EQ(t.preset, vxf::FeelPreset::kStrong);
  EXPECT_EQ(engine.power, 1.0);
  EXPECT_EQ(engine.damping, 0.0);
  EXPECT_EQ(engine.slip, 2.0);
  EXPECT_FALSE(engine.impact);
  EXPECT_FALSE(engine.car_settings.redline_rpm);
  EXPECT_EQ(engine.car_settings.lockup, 2.0);
  EXPECT_EQ(engine.car_settings.bumps, 0.0);
  EXPECT_TRUE(engine.auto_on);

  // A later refresh takes the redline once it is back in range, so the earlier drop did not stick.
  effects.redline_rpm = 7300.0;
  *shared.car_effects.lock() = effects;
  refresh_engine_settings(shared, engine);
  EXPECT_EQ(engine.car_settings.redline_rpm, 7300.0);
}

// No value, zero, a negative value or the tiniest positive value falls back to 0.075. Others are
// clamped to 0.04–0.12, so 0.01 becomes 0.04, 0.5 becomes 0.12 and 0.1 stays 0.1.
TEST(PreviewRequest, UnitFallsBackAndIsBounded) {
  EXPECT_EQ(preview_unit(std::nullopt), 0.075);
  EXPECT_EQ(preview_unit(-0.1), 0.075);
  EXPECT_EQ(preview_unit(0.0), 0.075);
  EXPECT_EQ(preview_unit(std::numeric_limits<double>::denorm_min()), 0.075);
  EXPECT_EQ(preview_unit(0.01), 0.04);
  EXPECT_EQ(preview_unit(0.5), 0.12);
  EXPECT_EQ(preview_unit(0.1), 0.1);
}

}  // namespace
}  // namespace tolvek::vx
