// The settings document the core answers each status report with. Every key
// falls back to its own rule when absent or of the wrong kind, so no content
// fails the exchange.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

#include "car_effects/car_effects.hpp"
#include "cues/cues.hpp"
#include "texture/texture_settings.hpp"
#include "vx_force/shared/vx_settings.hpp"
#include "vx_force/shared/vx_shared.hpp"

namespace tolvek::vx {

inline constexpr std::size_t kCarNameMaxBytes = 80;
inline constexpr double kRedlineMinRpm = 1000.0;
inline constexpr double kRedlineMaxRpm = 30000.0;
inline constexpr std::uint32_t kDefaultDetailMilli = 1000;

// Everything one answer sets, worked out before any of it is stored.
struct VxSettings {
  bool run = false;
  bool drive = false;
  std::uint32_t cap_milli = 0;
  std::uint8_t mode = 0;
  bool auto_gain = false;
  std::uint32_t detail_milli = kDefaultDetailMilli;
  std::uint32_t corner_bumps_milli = 0;
  std::optional<CarChoice> car;
  std::optional<DemoRequest> demo;
  vxf::TextureSettings textures = vxf::default_texture_settings();
  CuesAndAssists cues_assists;
  vxf::CarEffectSettings car_effects;
};

// Any JSON value: what is not an object reads as an answer without keys.
VxSettings read_vx_settings(const nlohmann::json& answer);

// One entry of "corners"; empty when it is not a usable corner. Its range
// checks are made when the cue set is built.
std::optional<vxf::Corner> parse_corner(const nlohmann::json& entry);

// Stores every setting, each member replaced whole under its own lock, in a
// fixed order that ends with `run`.
void store_vx_settings(VxShared& shared, VxSettings settings);

}  // namespace tolvek::vx
