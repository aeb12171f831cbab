/*
 * Holds the preview's level schedule and its priming. The schedule is a 1000 ms silent lead-in
 * followed by one segment per level. demo_segment_at, demo_level_at and demo_length_ms all walk
 * the same running sum. prime_demo runs synthesize_demo at negative times before playback, for the
 * count demo_priming_frames gives.
 */
#include "demo/demo_state.hpp"

#include <algorithm>
#include <cmath>

#include "demo/demo.hpp"

namespace vxf {
namespace {

constexpr double kFramePeriodMs = 16.666666666666664;

// Example: levels {0.5, 0, 1} end at 3000, 4000 and 6000 ms.
double segment_ms(double level) noexcept { return level != 0.0 ? 2000.0 : 1000.0; }

}  // namespace

DemoState new_demo_state(std::uint64_t id, EffectKind kind, std::span<const double> levels, double unit,
                         FeelPreset preset) {
  DemoState demo;
  demo.texture_state = new_texture_state();
  demo.id = id;
  demo.kind = kind;
  // Levels past the fourth are dropped.
  demo.level_count = std::min<std::uint64_t>(levels.size(), kDemoMaxLevels);
  std::copy_n(levels.begin(), demo.level_count, demo.levels.begin());
  demo.unit = unit;
  demo.preset = preset;
  return demo;
}

std::optional<std::uint64_t> demo_segment_at(const DemoState& demo, double elapsed_ms) noexcept {
  // Written as a negation so that NaN also counts as still in the lead-in.
  if (!(elapsed_ms >= kDemoLeadInMs)) {
    return std::nullopt;
  }
  double end_ms = kDemoLeadInMs;
  // Bounded again so indexing levels stays in range even for a state not built by new_demo_state.
  const std::uint64_t count = std::min<std::uint64_t>(demo.level_count, kDemoMaxLevels);
  for (std::uint64_t i = 0; i < count; ++i) {
    end_ms += segment_ms(demo.levels[i]);
    // Example with levels {0.5, 0, 1}: 3500 ms falls in segment 1.
    if (elapsed_ms < end_ms) {
      return i;
    }
  }
  return std::nullopt;
}

double demo_level_at(const DemoState& demo, double elapsed_ms) noexcept {
  const std::optional<std::uint64_t> segment = demo_segment_at(demo, elapsed_ms);
  return segment ? demo.levels[*segment] : 0.0;
}

double demo_length_ms(const DemoState& demo) noexcept {
  double length = kDemoLeadInMs;
  const std::uint64_t count = std::min<std::uint64_t>(demo.level_count, kDemoMaxLevels);
  for (std::uint64_t i = 0; i < count; ++i) {
    length += segment_ms(demo.levels[i]);
  }
  return length;
}

std::uint64_t demo_priming_frames(EffectKind kind) noexcept {
  double preroll_ms = 500.0;
  switch (kind) {
    case EffectKind::kLockup:
    case EffectKind::kSpin:
      preroll_ms = 2500.0;
      break;
    case EffectKind::kReserve:
      preroll_ms = 7000.0;
      break;
    case EffectKind::kSlip:
    case EffectKind::kRear:
      preroll_ms = 11000.0;
      break;
    case EffectKind::kEngine:
      preroll_ms = 3000.0;
      break;
    default:
      break;
  }
  // Example: 500 ms gives 30 frames, and 11000 ms gives 660.
  return static_cast<std::uint64_t>(std::round(preroll_ms / kFramePeriodMs));
}

void prime_demo(DemoState& demo) noexcept {
  const std::uint64_t n = demo_priming_frames(demo.kind);
  for (std::uint64_t i = 0; i < n; ++i) {
    // Times run from -n/60 s up to -1/60 s, so the last priming frame sits one frame before
    // playback's t = 0.
    const double t_s = (static_cast<double>(i) - static_cast<double>(n)) * kFramePeriodMs / 1000.0;
    synthesize_demo(demo, t_s, 0.0);
  }
}

CarEffectSettings demo_car_settings(EffectKind kind, double level) noexcept {
  // Every level not set below keeps its default.
  CarEffectSettings settings;
  settings.redline_rpm = 7300.0;
  switch (kind) {
    case EffectKind::kLockup:
      settings.lockup = level;
      break;
    case EffectKind::kSpin:
      settings.spin = level;
      break;
    case EffectKind::kShift:
      settings.shift = level;
      break;
    case EffectKind::kLimiter:
      settings.limiter = level;
      break;
    case EffectKind::kBumps:
      settings.bumps = level;
      break;
    default:
      break;
  }
  return settings;
}

}  // namespace vxf
