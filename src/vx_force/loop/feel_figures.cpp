/*
 * Condenses a ForceEngine into the FeelSnapshot that the force loop publishes with its status. It
 * derives display figures from the engine's raw state: a ratio and fit from the strength ratio,
 * learning progress in seconds, the peak of the recent history, texture headroom, whether auto
 * gain has settled, and per-corner cue levels. The engine is only read and never changed, so this
 * may run at any point between engine updates.
 */
#include "vx_force/loop/feel_figures.hpp"

#include <algorithm>
#include <cmath>

namespace tolvek::vx {

namespace {
constexpr double kNoStrengthRatio = 1.5;
constexpr double kRatioBase = 0.9;
constexpr double kRatioStep = 0.09999999999999998;
constexpr double kRatioTop = 16.0;
constexpr double kFitScale = 2.4999999999999996;
constexpr std::uint64_t kLearnedSamples = 600;
constexpr double kSamplesPerSecond = 60.0;
constexpr double kLateralFreeSettleSeconds = 30.0;

// Settled needs auto on plus a core gain, a core-derived peak, or at least 600 samples with more
// than two corners. With no lateral load ever seen, the samples must also span 30 s, which is
// 1,800 at 60 per second.
bool auto_settled(const vxf::ForceEngine& e) {
  if (!e.auto_on) return false;
  if (e.core_gain || e.peak_from_core) return true;
  if (e.hist_count < kLearnedSamples) return false;
  if (e.corners > 2) return true;
  if (!e.lateral_seen)
    return static_cast<double>(e.hist_count) / kSamplesPerSecond >= kLateralFreeSettleSeconds;
  return false;
}

// Empty without a shown gain, or when the cap or maximum force is not positive; e.g. cap 0.5, 10
// Nm and shown gain 2 give 2.5.
std::optional<double> auto_times(const vxf::ForceEngine& e) {
  if (!e.shown_gain || !(e.cap > 0.0) || !std::isfinite(e.max_force_nm) || !(e.max_force_nm > 0.0)) {
    return std::nullopt;
  }
  return e.cap * e.max_force_nm / *e.shown_gain;
}

void fill_cue_levels(const vxf::ForceEngine& e, FeelSnapshot& feel) {
  // Fills at most kCueLevelSlots corners, taking levels from the first repeat whose id matches; a
  // corner with no matching repeat keeps a default CueLevel.
  const std::uint64_t corners = std::min<std::uint64_t>(e.cues.count, kCueLevelSlots);
  const std::uint64_t repeats =
      std::min<std::uint64_t>(e.cue_runner.repeat_count, e.cue_runner.repeats.size());
  for (std::uint64_t i = 0; i < corners; ++i) {
    CueLevel level;
    level.corner_id = e.cues.corners[i].id;
    for (std::uint64_t r = 0; r < repeats; ++r) {
      const vxf::CueRepeat& repeat = e.cue_runner.repeats[r];
      if (repeat.id != level.corner_id) continue;
      for (std::size_t kind = 0; kind < level.levels.size(); ++kind)
        level.levels[kind] = repeat.kinds[kind].level;
      break;
    }
    feel.cue_levels[i] = level;
  }
}
}  // namespace

FeelSnapshot feel_snapshot_of(const vxf::ForceEngine& e) {
  FeelSnapshot feel;
  const double r = e.strength_ratio.value_or(kNoStrengthRatio);
  const double steps = (r - kRatioBase) / kRatioStep;
  // A missing, non-finite or at most 1.5 ratio shows 6, which is also what steps gives at exactly
  // 1.5; above that, steps are capped at 16, e.g. r 2.0 gives about 11.
  feel.ratio = (!std::isfinite(r) || r <= kNoStrengthRatio) ? 6.0 : std::min(steps, kRatioTop);
  // Fit falls below 1 only past that cap: steps exceed 16 once r passes about 2.5, where 2.5/r is
  // about 1, and r 2.6 gives about 0.96.
  feel.fit = steps > kRatioTop ? kFitScale / r : 1.0;
  feel.learned = e.hist_count >= kLearnedSamples;
  feel.learned_s = static_cast<double>(e.hist_count) / kSamplesPerSecond;
  feel.peak_nm = e.peak_nm;
  float recent = 0.0F;
  for (const float entry : e.history) recent = std::max(recent, entry);
  feel.recent_peak = recent;
  feel.recent_clipped = feel.recent_peak >= 0.99;

  feel.strength_nm = e.max_force_nm;
  feel.preset = e.texture_settings.preset;
  // Headroom is 0.19/cap, at most 0.4, and 0 with the preset off or no positive finite cap: cap
  // 0.5 gives 0.38, and cap 0.25 is held to 0.4.
  feel.room = feel.preset != vxf::FeelPreset::kOff && std::isfinite(e.cap) && e.cap > 0.0
                  ? std::min(0.19 / e.cap, 0.4)
                  : 0.0;
  feel.acting = e.textures.acting;
  feel.missing = e.textures.missing;
  feel.abs_seen = e.textures.abs_seen;
  feel.power_now = e.power_factor;
  feel.unit = e.pulse_unit;
  // Square root of the mean square; a negative or NaN mean square shows as 0.
  feel.road_rms = e.road_ms >= 0.0 ? std::sqrt(e.road_ms) : 0.0;
  feel.auto_on = e.auto_on;
  feel.auto_settled = auto_settled(e);
  feel.auto_corners = e.corners;
  feel.auto_gain_nm = e.auto_gain;
  feel.auto_times = auto_times(e);
  feel.damping_now = e.straight && e.damping > 0.0;
  feel.car_acting = e.car.acting;
  feel.car_missing = e.car.missing;
  fill_cue_levels(e, feel);
  feel.this_lap = e.this_lap;
  feel.last_lap = e.last_lap;
  return feel;
}

}  // namespace tolvek::vx
