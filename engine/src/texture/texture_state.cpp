/*
 * Maps feel presets to gains and builds, frees and partly resets texture state. Learned histograms
 * live only in the heap buffers. The reset functions clear transient fields and leave those
 * buffers alone, so the model keeps what it has learned.
 */
#include "texture/texture_state.hpp"

#include <limits>

#include "texture/texture_settings.hpp"

namespace vxf {

// Off, and any value outside the listed presets, fall through to a gain of 0, which makes every
// texture silent.
double preset_gain(FeelPreset preset) noexcept {
  switch (preset) {
    case FeelPreset::kSoft:
      return 0.6;
    case FeelPreset::kNormal:
      return 1.0;
    case FeelPreset::kStrong:
      return 1.5;
    case FeelPreset::kOff:
      break;
  }
  return 0.0;
}

GripModel new_grip_model() noexcept { return GripModel{}; }

void reset_grip_transient(GripModel& model) noexcept {
  model.smoothed_speed_angle.reset();
  model.grip_level = 0.0;
  model.onset_ticks = 0;
  model.release_ticks = 0;
  model.grip_active = false;
}

TextureState new_texture_state() {
  TextureState state;
  // Without these buffers, render_textures returns 0 and grip_loss_active reports false.
  state.buffers = std::make_unique<TextureBuffers>();
  return state;
}

void drop_texture_state(TextureState& state) noexcept { state.buffers.reset(); }

// Stamp, surface flags and the grip model's transient fields are left as they are here.
void reset_texture_motion(TextureState& state) noexcept {
  state.oscillators = TextureOscillators{};
  state.front.reset();
  reset_rear_transient(state);
}

void reset_rear_transient(TextureState& state) noexcept {
  state.rear_primed = false;
  state.slow_yaw = 0.0;
  state.fast_excess = 0.0;
  state.beta = 0.0;
  state.rear_level = 0.0;
  state.rear_release_ticks = 0;
  state.rear_active = false;
  state.slip_armed = true;
  state.new_slip = false;
  state.previous_beta.reset();
  state.beta_rate = 0.0;
  // NaN here matches the field's initial value.
  state.reserve_measure = std::numeric_limits<double>::quiet_NaN();
  state.reserve_intensity = 0.0;
  state.reserve_onset_ticks = 0;
  state.reserve_active = false;
}

bool grip_loss_active(const TextureState& state) noexcept {
  return state.buffers != nullptr && state.buffers->grip.grip_active;
}

}  // namespace vxf
