/*
 * Mixes the active car effects into one output sample per output step. Lock-up, wheelspin and the
 * limiter each add a sine at their own frequency, with phases kept in the state so the tones stay
 * continuous across calls. Each queued pulse adds one cosine sample and then moves on a step. The
 * sum is scaled so that the combined amplitudes fit both the head-room above the current output
 * and 0.13 of full force. Which effects played is stored in acting.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "car_effects/car_effects.hpp"
#include "numeric/numeric.hpp"

namespace vxf {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

double advance(double& phase, double hz, double dt_ms) noexcept {
  phase += hz * dt_ms / 1000.0;
  phase -= std::floor(phase);
  return std::sin(kTwoPi * phase);
}

}  // namespace

double render_car_effects(CarEffectState& state, double now_ms, const CarEffectSettings& settings,
                          double output, double unit, double cap) noexcept {
  double dt = 0.0;
  if (state.last_render_ms) {
    dt = now_ms - *state.last_render_ms;
    // The first call has dt 0, and gaps are clamped to 20 ms, so a long pause cannot jump the
    // phases.
    dt = std::isfinite(dt) ? clamp(dt, 0.0, 20.0) : 0.0;
  }
  state.last_render_ms = now_ms;

  CarEffectFlags acting;
  double value = 0.0;
  double total = 0.0;
  // Without a usable scale nothing plays and queued kicks wait.
  const bool usable = std::isfinite(cap) && cap > 0.0 && std::isfinite(unit);
  if (usable) {
    const double base = std::max(unit, 0.0);
    if (state.lock_active && state.lock_level > 0.0) {
      // The lock-up level scales the amplitude from 0.6 to 1 of the capped base.
      const double a = std::min({base * settings.lockup, 0.13, 0.3 * cap}) * (0.6 + 0.4 * state.lock_level);
      value += a * advance(state.lock_phase, 38.0, dt);
      total += a;
      acting.lockup = a > 0.0;
    }
    if (state.spin_active) {
      const double a =
          std::min({base * settings.spin * 1.2, 0.13, 0.3 * cap}) * (0.6 + 0.4 * state.spin_level);
      value += a * advance(state.spin_phase, 22.0, dt);
      total += a;
      acting.spin = a > 0.0;
    }
    if (settings.limiter > 0.0 && state.limiter_until_ms && *state.limiter_until_ms > now_ms) {
      const double a = std::min({base * settings.limiter * 0.6, 0.08, 0.3 * cap});
      // The buzz swells and fades at 15 Hz like a limiter cutting in and out.
      const double swell =
          0.5 * (1.0 + std::cos(94.2477796076937 * (now_ms - state.limiter_start_ms) / 1000.0));
      value += a * advance(state.limiter_phase, 45.0, dt) * swell;
      total += a;
      acting.limiter = a > 0.0;
    }
    for (CarPulse& pulse : state.pulses) {
      if (!pulse.busy) {
        continue;
      }
      // Samples are taken at the middle of each step; for a 9-step shift pulse the first is cos(2π
      // × 0.056) ≈ 0.94 and step 4 is -1.
      const double position = (static_cast<double>(pulse.index) + 0.5) / static_cast<double>(pulse.length);
      value += pulse.amplitude * std::cos(kTwoPi * position);
      total += pulse.amplitude;
      // Pulses are told apart only by their length.
      acting.shift = acting.shift || pulse.length == kShiftPulseLength;
      acting.bumps = acting.bumps || pulse.length == kBumpPulseLength;
      ++pulse.index;
      if (pulse.index >= pulse.length) {
        pulse = CarPulse{};
      }
    }
  }

  double result = 0.0;
  if (total > 0.0 && std::isfinite(value)) {
    // Never more than the head-room above the output, nor 0.13 of full force.
    double headroom = 1.0 - std::abs(output);
    if (!(headroom > 0.0)) {
      headroom = 0.0;
    }
    // This works out to a gain of min(min(0.13, headroom × cap) / total, 1). For example, cap 1,
    // total 0.2 and output 0.5 give a gain of 0.65, so the peak is 0.13.
    result = (value / cap) * std::min(std::min(0.13 / cap, headroom) / (total / cap), 1.0);
  }
  state.acting = acting;
  return result;
}

}  // namespace vxf
