// Road-texture levels chosen by the driver, and the feel preset.
#pragma once

#include <cstdint>

namespace vxf {

enum class FeelPreset : std::uint8_t {
  kOff = 0,
  kSoft = 1,
  kNormal = 2,
  kStrong = 3,
};

// Scale of every texture under a preset; "off" renders nothing.
double preset_gain(FeelPreset preset) noexcept;

// Each level 0..2. The member defaults are the engine's defaults.
struct TextureSettings {
  double kerb = 1.0;
  double grip = 1.0;
  double rear = 1.0;
  double reserve = 0.6;
  double abs = 1.0;
  double engine = 0.3;
  FeelPreset preset = FeelPreset::kOff;
};

constexpr TextureSettings default_texture_settings() noexcept { return TextureSettings{}; }

}  // namespace vxf
