// An effect preview: the engine's own detectors fed with scripted frames and
// rendered by the engine's own renderers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "car_effects/car_effects.hpp"
#include "cues/cues.hpp"
#include "demo/effect_kind.hpp"
#include "feel/pulse.hpp"
#include "texture/texture.hpp"

namespace vxf {

inline constexpr std::size_t kDemoMaxLevels = 4;
inline constexpr double kDemoStepMs = 2.7777777777777777;  // one 360 Hz step
inline constexpr double kDemoLeadInMs = 1000.0;
inline constexpr std::uint8_t kDemoPlaying = 255;

struct DemoState {
  std::optional<double> wheel_wait_ms;  // kept by the force loop
  std::optional<double> started_ms;     // set by the first tick
  TextureState texture_state;
  CarEffectState car_state{};
  CueRunner cue_runner{};
  PulseSlots pulses{};
  std::uint64_t id = 0;
  std::array<double, kDemoMaxLevels> levels{};
  std::uint64_t level_count = 0;
  double unit = 0.075;
  std::uint64_t played_steps = 0;
  double output = 0.0;
  double cap = 0.0;
  std::uint64_t frames = 0;
  std::uint32_t tick = 0;
  bool stop = false;
  FeelPreset preset = FeelPreset::kOff;
  EffectKind kind = EffectKind::kLockup;
  std::uint8_t end = kDemoPlaying;
};

// A preview not yet begun, with fresh detector states. At most four levels
// are taken; the caller bounds them and the unit.
DemoState new_demo_state(std::uint64_t id, EffectKind kind, std::span<const double> levels, double unit,
                         FeelPreset preset);

// The car-effect settings a preview of `kind` plays with: a 7300 rpm redline and
// every level 0 but the previewed one.
CarEffectSettings demo_car_settings(EffectKind kind, double level) noexcept;

// The level the schedule plays `elapsed_ms` after the preview began: a
// silent lead-in, then each level for 2000 ms (1000 ms when it is 0).
double demo_level_at(const DemoState& demo, double elapsed_ms) noexcept;

// The index of the level segment playing, absent during the lead-in and
// after the last segment.
std::optional<std::uint64_t> demo_segment_at(const DemoState& demo, double elapsed_ms) noexcept;

// Lead-in plus every segment: the preview is done after this long.
double demo_length_ms(const DemoState& demo) noexcept;

// Synthetic frames fed in before playback, so that the detectors have
// learned what they need: round(preroll / frame period) frames.
std::uint64_t demo_priming_frames(EffectKind kind) noexcept;

// Feeds the priming frames at negative times with level 0.
void prime_demo(DemoState& demo) noexcept;

}  // namespace vxf
