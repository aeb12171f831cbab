/*
 * Turns on every texture, car effect, assist and cue at full or middle strength, with cues loaded
 * for the given corners. The result drives every engine path at once.
 */
#include "support/engine/every_effect.hpp"

namespace vxtest {

void switch_everything_on(vxf::ForceEngine& engine, std::span<const vxf::Corner> corners) {
  engine.texture_settings.preset = vxf::FeelPreset::kStrong;
  engine.car_settings.redline_rpm = 6500.0;
  engine.car_settings.lockup = 1.0;
  engine.car_settings.spin = 1.0;
  engine.car_settings.shift = 1.0;
  engine.car_settings.limiter = 1.0;
  engine.car_settings.bumps = 1.0;
  engine.power = 0.5;
  engine.damping = 0.5;
  engine.slip = 1.0;
  engine.auto_on = true;
  engine.corner_bumps = 0.5;
  engine.cues =
      vxf::load_cues(2000.0, 1.0, vxf::kBrakeCueBit | vxf::kGasCueBit | vxf::kRewardCueBit, corners);
}

}  // namespace vxtest
