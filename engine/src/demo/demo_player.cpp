/*
 * Steps a preview at 360 Hz against wall-clock time. demo_tick turns now_ms into a number of due
 * steps. Each play_step reads the scheduled level, synthesizes a new frame every sixth step (60
 * Hz) and renders the force with the renderer that matches the kind. Texture kinds are
 * soft-limited, car kinds are scaled by cap, and slip and cue kinds play queued pulses. The last
 * force is kept in demo.output and returned between steps.
 */
#include <algorithm>
#include <cmath>

#include "demo/demo.hpp"
#include "numeric/numeric.hpp"

namespace vxf {
namespace {

// 50 / 2.78 gives 18, so one call plays at most 19 steps.
constexpr double kCatchUpMs = 50.0;
// Steps due within the catch-up window, plus the one due now. Bounding a call
// by it keeps a saturated step counter or an endless time from looping.
constexpr int kMaxStepsPerCall = static_cast<int>(kCatchUpMs / kDemoStepMs) + 1;
// 360 Hz steps per 60 Hz frame.
constexpr std::uint64_t kStepsPerFrame = 6;

bool is_texture_kind(EffectKind kind) noexcept {
  switch (kind) {
    case EffectKind::kAbs:
    case EffectKind::kReserve:
    case EffectKind::kRear:
    case EffectKind::kKerb:
    case EffectKind::kEngine:
      return true;
    default:
      return false;
  }
}

bool is_car_kind(EffectKind kind) noexcept {
  switch (kind) {
    case EffectKind::kLockup:
    case EffectKind::kSpin:
    case EffectKind::kShift:
    case EffectKind::kLimiter:
    case EffectKind::kBumps:
      return true;
    default:
      return false;
  }
}

TextureSettings solo_texture(EffectKind kind, double level, FeelPreset preset) noexcept {
  TextureSettings settings{0.0, 0.0, 0.0, 0.0, 0.0, 0.0, preset};
  switch (kind) {
    case EffectKind::kAbs:
      settings.abs = level;
      break;
    case EffectKind::kReserve:
      settings.reserve = level;
      break;
    case EffectKind::kRear:
      settings.rear = level;
      break;
    case EffectKind::kKerb:
      settings.kerb = level;
      break;
    case EffectKind::kEngine:
      settings.engine = level;
      break;
    default:
      break;
  }
  return settings;
}

double step_time_ms(std::uint64_t steps) noexcept { return static_cast<double>(steps) * kDemoStepMs; }

double step_force(DemoState& demo, double elapsed_ms, double level, double cap) noexcept {
  if (is_texture_kind(demo.kind)) {
    const double x =
        render_textures(demo.texture_state, elapsed_ms, solo_texture(demo.kind, level, demo.preset),
                        OutputMode::kMirror, 0.0, demo.unit);
    // With the preset off a texture preview is silent.
    const double knee = demo.preset != FeelPreset::kOff ? std::min(0.19 / cap, 0.4) : 0.0;
    // Example: cap 1 gives knee 0.19, so the output approaches ±0.19 smoothly. Cap 0.25 gives
    // 0.76, capped at 0.4, which bounds the output at ±0.1.
    return knee > 0.0 ? clamp(knee * std::tanh(x / cap / knee), -1.0, 1.0) * cap : 0.0;
  }
  if (is_car_kind(demo.kind)) {
    return render_car_effects(demo.car_state, elapsed_ms, demo_car_settings(demo.kind, level), 0.0, demo.unit,
                              cap) *
           cap;
  }
  // Slip and cue kinds: only queued pulses sound.
  return play_pulses(demo.pulses, elapsed_ms);
}

void play_step(DemoState& demo, double cap) noexcept {
  const double elapsed_ms = step_time_ms(demo.played_steps);
  const double level = demo_level_at(demo, elapsed_ms);
  // Synthesizing before rendering lets this step's force see the new frame's detections.
  if (demo.played_steps % kStepsPerFrame == 0) {
    synthesize_demo(demo, elapsed_ms / 1000.0, level);
  }
  const double force = step_force(demo, elapsed_ms, level, cap);
  // A force that is not finite is replaced by 0 rather than held.
  demo.output = std::isfinite(force) ? clamp(force, -cap, cap) : 0.0;
  saturating_increment(demo.played_steps);
}

}  // namespace

double demo_tick(DemoState& demo, double now_ms, double cap) noexcept {
  if (!std::isfinite(cap) || !(cap > 0.0) || demo.end != kDemoPlaying) {
    return 0.0;
  }
  // Stored before any step runs, so pulses queued during this call use this call's cap.
  demo.cap = cap;
  // A time that is not finite could never place a step.
  if (!std::isfinite(now_ms)) {
    return demo.output;
  }
  if (!demo.started_ms) {
    demo.started_ms = now_ms;
  }
  const double started = *demo.started_ms;
  double next = started + step_time_ms(demo.played_steps);
  // Example: started at 0 with 10 steps played (next at 27.8 ms) and now at 200 ms. The 172 ms gap
  // exceeds 50, so played_steps jumps to floor(200 / 2.78) = 72 and the step at 200 ms plays.
  if (now_ms - next > kCatchUpMs) {
    // After a stall, jump to the current step instead of replaying the gap.
    demo.played_steps = saturate_cast<std::uint64_t>(std::floor((now_ms - started) / kDemoStepMs));
    next = started + step_time_ms(demo.played_steps);
  }
  if (now_ms < next) {
    return demo.output;
  }
  for (int played = 0; next <= now_ms && played < kMaxStepsPerCall; ++played) {
    play_step(demo, cap);
    next = started + step_time_ms(demo.played_steps);
  }
  return demo.output;
}

}  // namespace vxf
