/*
 * Builds engine states and clears short-term motion. new_car_engine carries over only the
 * settings, so detectors, learning and lap records start fresh for the new car. reset_motion
 * clears motion estimates and output state while keeping settings and learning.
 */
#include "engine/engine.hpp"

#include <cmath>

#include "car_effects/car_effects.hpp"
#include "cues/cues.hpp"
#include "numeric/numeric.hpp"
#include "texture/texture.hpp"

namespace vxf {

ForceEngine new_engine() { return ForceEngine{}; }

ForceEngine new_car_engine(const ForceEngine& old, std::optional<double> core_peak_nm,
                           std::optional<double> core_gain_nm) {
  ForceEngine e = new_engine();
  e.texture_settings = old.texture_settings;
  e.cues = old.cues;
  e.power = old.power;
  e.damping = old.damping;
  e.slip = old.slip;
  e.impact = old.impact;
  e.car_settings = old.car_settings;
  e.auto_on = old.auto_on;
  e.detail = old.detail;
  e.corner_bumps = old.corner_bumps;
  // An absent or non-finite peak keeps the default 40 N·m, with peak_from_core left false.
  if (core_peak_nm && std::isfinite(*core_peak_nm)) {
    e.peak_nm = clamp(*core_peak_nm, 4.0, 120.0);
    e.peak_from_core = true;
  }
  // A gain of 0 or below leaves core_gain absent rather than clamping it up to 5.
  if (core_gain_nm && std::isfinite(*core_gain_nm) && *core_gain_nm > 0.0) {
    e.core_gain = clamp(*core_gain_nm, 5.0, 150.0);
  }
  return e;
}

void reset_motion(ForceEngine& e) noexcept {
  // Clearing the stamp drops the record of the last sub-step computed.
  e.output_stamp.reset();
  // smooth1 and smooth2 keep their values; only the primed flag is cleared.
  e.smooth_primed = false;
  reset_texture_motion(e.textures);
  e.history.fill(0.0F);
  e.history_pos = 0;
  e.corner_angle.reset();
  e.damping_angle.reset();
  e.steer_rate = 0.0;
  e.angle_rate = 0.0;
  e.straight_weight = 0.0;
  e.damping_ms.reset();
  e.straight = false;
  e.settling = false;
  forget_cue_pass(e.cue_runner);
  clear_pulses(e.pulses);
  e.power_factor = 1.0;
  reset_car_effect_motion(e.car);
  e.rough_until_ms.reset();
  e.held_base.reset();
  e.corner_base.reset();
  e.detail_envelope = 0.0;
  e.corner_envelope = 0.0;
  e.steer_hold_ms = 0.0;
  e.corner_acting = false;
  e.raw_sign = 0.0;
  e.raw_sign_ms = 0.0;
}

}  // namespace vxf
