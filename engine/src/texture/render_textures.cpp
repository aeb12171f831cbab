/*
 * Turns the detector's per-tick state into one signed vibration sum per 360 Hz output step. Each
 * call measures the time since the last render, slews the grip signal, then visits each texture in
 * a fixed order: kerb, kerb strike, off-track, grip, rear, reserve, ABS and engine. An active
 * texture advances its own oscillator through `Renderer::play`, and an inactive one is silenced.
 * The textures that played are stored in `state.acting`, and the sum is returned.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "numeric/numeric.hpp"
#include "texture/texture.hpp"

namespace vxf {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Texture level from a setting: 0..2, 0 when not finite.
double level_of(double setting) noexcept { return std::isfinite(setting) ? clamp(setting, 0.0, 2.0) : 0.0; }

// Advances a 32-bit xorshift state in place and scales it to 0..1 by dividing by the largest
// 32-bit value; every oscillator shares the one `state.noise` sequence.
double next_noise(std::uint32_t& x) noexcept {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return static_cast<double>(x) / 4294967295.0;
}

// A tone request: base frequency in Hz, the depth of the random amplitude change drawn at each
// cycle start, and the peak output.
struct Wave {
  double f0 = 0.0;
  double jitter_depth = 0.0;
  double amplitude = 0.0;
};

class Renderer {
 public:
  Renderer(TextureState& state, double dtr) : state_(state), dtr_(dtr) {}

  // One step of an oscillator; `on_wrap` may re-latch its frequency.
  template <typename OnWrap>
  double play(Oscillator& osc, const Wave& wave, OnWrap on_wrap) noexcept {
    // A latched frequency wins over the wave's own, capped at 40 Hz. The phase then advances by
    // cycles, so 35 Hz over a 2.78 ms step adds 0.0972.
    const double f = osc.latch != 0.0 ? std::min(osc.latch, 40.0) : wave.f0;
    osc.phase += f * dtr_ / 1000.0;
    if (osc.phase >= 1.0) {
      // Keeps only the fractional phase, so a long step cannot leave it at 1 or above. The new
      // jitter, within plus or minus jitter_depth, holds for the whole next cycle.
      osc.phase -= std::floor(osc.phase);
      osc.jitter = (2.0 * next_noise(state_.noise) - 1.0) * wave.jitter_depth;
      on_wrap(osc);
    }
    return wave.amplitude * (1.0 + osc.jitter) * std::sin(kTwoPi * osc.phase);
  }

  double play(Oscillator& osc, const Wave& wave) noexcept {
    return play(osc, wave, [](Oscillator&) {});
  }

 private:
  TextureState& state_;
  double dtr_;
};

// Zeroes phase, jitter and latch, so a texture that comes back starts at phase 0 on its base
// frequency.
void silence(Oscillator& osc) noexcept { osc = Oscillator{}; }

}  // namespace

double render_textures(TextureState& state, double now_ms, const TextureSettings& settings, OutputMode mode,
                       double road, double unit) noexcept {
  // A dropped state has no buffers and renders silence.
  if (state.buffers == nullptr) {
    return 0.0;
  }
  // The first render after construction has no previous time, so dtr is 0 and no oscillator moves;
  // later gaps are held to 0..20 ms.
  double dtr = 0.0;
  if (state.last_render_ms) {
    dtr = now_ms - *state.last_render_ms;
    dtr = std::isfinite(dtr) ? clamp(dtr, 0.0, 20.0) : 0.0;
  }
  state.last_render_ms = now_ms;

  const double kerb = level_of(settings.kerb);
  const double grip = level_of(settings.grip);
  const double rear = level_of(settings.rear);
  const double reserve = level_of(settings.reserve);
  const double abs = level_of(settings.abs);
  const double engine = level_of(settings.engine);
  const double gain = preset_gain(settings.preset);
  const double amp = std::isfinite(unit) ? std::max(unit, 0.0) * gain : 0.0;

  const bool grip_active = state.buffers->grip.grip_active;
  // An active grip loss sounds at least a quarter strength. The signal moves toward its target by
  // at most dtr/100 per call, so going from 0 to 1 takes 100 ms of render time.
  const double signal_target = grip_active ? std::max(state.buffers->grip.grip_level, 0.25) : 0.0;
  const double signal_step = dtr / 100.0;
  state.grip_signal += clamp(signal_target - state.grip_signal, -signal_step, signal_step);

  Renderer renderer(state, dtr);
  TextureOscillators& osc = state.oscillators;
  TextureFlags acting;
  double sum = 0.0;

  // Paint under the rough-surface limiter would only add to the shaking.
  const bool kerb_allowed = kerb > 0.0 && !(state.on_paint && state.limiting);
  const std::optional<double> strike_age =
      state.strike_ms ? std::optional<double>(now_ms - *state.strike_ms) : std::nullopt;
  const bool fresh_strike = strike_age && *strike_age >= 0.0 && *strike_age < 100.0;
  bool kerb_oscillating = false;
  if (kerb_allowed && (state.on_kerb || fresh_strike)) {
    acting.kerb = true;
    if (mode == OutputMode::kMirror) {
      // Speed 24 gives 30 Hz; the result is held to 20..40 Hz. The amplitude grows from 0.4 to 1.0
      // of kerb*amp as roughness rises from 0 to 0.1.
      const double f0 = clamp(state.speed / 0.8, 20.0, 40.0);
      const Wave wave{f0, 0.0, kerb * amp * (0.4 + 0.6 * clamp(state.roughness / 0.1, 0.0, 1.0))};
      sum += renderer.play(osc.kerb, wave);
      osc.kerb.latch = f0;
      kerb_oscillating = true;
    } else {
      // The real 360 Hz detail carries the kerb.
      sum += road * gain * kerb;
    }
  }
  // Restarts from a clean phase whenever mirror mode picks the kerb up again.
  if (!kerb_oscillating) {
    silence(osc.kerb);
  }
  // A strike plays exactly two periods: at 50 Hz, 2000/50 gives 40 ms of age.
  if (kerb_allowed && strike_age && *strike_age >= 0.0 && *strike_age < 2000.0 / state.strike_hz) {
    acting.kerb = true;
    sum += kerb * amp * std::sin(kTwoPi * state.strike_hz * *strike_age / 1000.0);
  }

  if (kerb > 0.0 && state.off_surface) {
    acting.kerb = true;
    // Each time the off-track cycle wraps, its next frequency is drawn between 18 and 25 Hz.
    sum += renderer.play(osc.off_track, Wave{18.0, 0.3, 0.5 * kerb * amp},
                         [&state](Oscillator& o) { o.latch = 18.0 + 7.0 * next_noise(state.noise); });
  } else {
    silence(osc.off_track);
  }

  if (grip > 0.0 && state.grip_signal > 0.0) {
    acting.grip = true;
    sum += renderer.play(osc.grip, Wave{35.0, 0.3, 0.5 * grip * amp * state.grip_signal});
  } else {
    silence(osc.grip);
  }

  if (rear > 0.0 && state.rear_active) {
    acting.rear = true;
    sum += renderer.play(osc.rear, Wave{16.0, 0.0, 1.2 * rear * amp * (0.6 + 0.4 * state.rear_level)});
  } else {
    silence(osc.rear);
  }

  if (reserve > 0.0 && state.reserve_active) {
    acting.reserve = true;
    sum += renderer.play(osc.reserve,
                         Wave{25.0, 0.3, 0.8 * reserve * amp * (0.4 + 0.6 * state.reserve_intensity)});
  } else {
    silence(osc.reserve);
  }

  // ABS sounds until the time the detector set in abs_until_ms.
  if (abs > 0.0 && state.abs_until_ms > now_ms) {
    acting.abs = true;
    sum += renderer.play(osc.abs, Wave{40.0, 0.0, 0.7 * abs * amp});
  } else {
    silence(osc.abs);
  }

  // The engine only hums when nothing else speaks.
  const bool others = acting.kerb || acting.grip || acting.rear || acting.reserve || acting.abs;
  if (!others && engine > 0.0 && state.rpm > 300.0 && state.rpm_high > state.rpm_low) {
    acting.engine = true;
    const double span = state.rpm_high - state.rpm_low;
    // The rpm's place between rpm_low and rpm_high maps to 20..40 Hz, so midway gives 30 Hz. The
    // check rpm_high > rpm_low keeps the span above zero.
    const double f0 = 20.0 + 20.0 * clamp((state.rpm - state.rpm_low) / span, 0.0, 1.0);
    sum += renderer.play(osc.engine, Wave{f0, 0.0, 0.3 * engine * amp * (0.4 + 0.6 * state.throttle)});
  } else {
    silence(osc.engine);
  }

  state.acting = acting;
  // A non-finite sum, such as from an infinite unit, is returned as 0.
  return std::isfinite(sum) ? sum : 0.0;
}

}  // namespace vxf
