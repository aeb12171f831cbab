// The engine's figures as the force loop publishes them with its status.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "car_effects/car_effects.hpp"
#include "lapstats/lap_stats.hpp"
#include "texture/texture_settings.hpp"
#include "texture/texture_state.hpp"

namespace tolvek::vx {

// How often each cue kind of one corner is played just now.
struct CueLevel {
  std::int32_t corner_id = 0;
  std::array<std::uint64_t, 3> levels{};  // brake, gas, reward
};

inline constexpr std::size_t kCueLevelSlots = 4;

struct FeelSnapshot {
  std::array<std::optional<CueLevel>, kCueLevelSlots> cue_levels{};

  std::optional<double> auto_gain_nm;
  std::optional<double> auto_times;
  std::uint32_t auto_corners = 0;
  bool auto_on = false;
  bool auto_settled = false;

  vxf::LapStats this_lap{};
  std::optional<vxf::LapStats> last_lap;

  double peak_nm = 0.0;
  double learned_s = 0.0;
  double fit = 0.0;
  double ratio = 0.0;
  double strength_nm = 0.0;
  double room = 0.0;
  double recent_peak = 0.0;
  double power_now = 0.0;
  double unit = 0.0;
  double road_rms = 0.0;

  vxf::TextureFlags acting{};
  vxf::TextureFlags missing{};
  bool learned = false;
  bool abs_seen = false;
  bool recent_clipped = false;
  bool damping_now = false;
  vxf::CarEffectFlags car_acting{};
  vxf::CarEffectFlags car_missing{};
  vxf::FeelPreset preset = vxf::FeelPreset::kOff;
};

}  // namespace tolvek::vx
