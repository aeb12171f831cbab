/*
 * Creates a default force engine and returns one to a resting motion state. It clears timing,
 * smoothing, history, angle and rate tracking, cue progress, pulses, textures and car-effect
 * motion, and leaves any other fields as they are.
 */
#include "feel/engine.hpp"

#include "bumps/car_effects.hpp"
#include "cues/cues.hpp"
#include "texture/texture.hpp"

namespace vxf {

ForceEngine new_engine() { return ForceEngine{}; }

void reset_motion(ForceEngine& e) noexcept {
  e.output_stamp.reset();
  e.smooth_primed = false;
  reset_texture_motion(e.textures);
  // Zeroing every history slot and the write position makes the next samples start from silence.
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
  // The power factor resets to 1, the neutral multiplier, not to 0.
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
