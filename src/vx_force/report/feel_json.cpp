/*
 * Builds the feel document as JSON from a FeelSnapshot. Reals are rounded to fixed decimals,
 * absent values become null, and flag sets become objects of booleans. The cue levels become an
 * array built by stepping cue_level_json along the row, and the lap parts come from lap_json.
 */
#include "vx_force/report/feel_json.hpp"

#include <string_view>

#include "base/json_writer.hpp"
#include "vx_force/report/lap_json.hpp"

namespace tolvek::vx {

namespace {

using nlohmann::json;

std::string_view preset_word(vxf::FeelPreset preset) {
  switch (preset) {
    case vxf::FeelPreset::kSoft:
      return "soft";
    case vxf::FeelPreset::kNormal:
      return "normal";
    case vxf::FeelPreset::kStrong:
      return "strong";
    case vxf::FeelPreset::kOff:
      break;
  }
  // kOff and any value outside the named presets both read as off.
  return "off";
}

json optional_real(const std::optional<double>& value, int decimals) {
  // An absent value becomes null rather than 0, so a missing figure stays distinct from a real
  // zero.
  return value ? rounded_real(*value, decimals) : json(nullptr);
}

json auto_gain_json(const FeelSnapshot& snapshot) {
  return json{
      {"on", snapshot.auto_on},
      {"settled", snapshot.auto_settled},
      {"corners", snapshot.auto_corners},
      {"gain_nm", optional_real(snapshot.auto_gain_nm, 2)},
      {"times", optional_real(snapshot.auto_times, 3)},
  };
}

json cue_levels_json(const FeelSnapshot& snapshot) {
  json out = json::array();
  std::size_t next = 0;
  while (auto entry = cue_level_json(snapshot.cue_levels, next)) out.push_back(std::move(*entry));
  return out;
}

}  // namespace

json texture_flags_json(const vxf::TextureFlags& flags) {
  return json{
      {"kerb", flags.kerb},       {"grip", flags.grip}, {"rear", flags.rear},
      {"reserve", flags.reserve}, {"abs", flags.abs},   {"engine", flags.engine},
  };
}

json car_effect_flags_json(const vxf::CarEffectFlags& flags) {
  return json{
      {"lockup", flags.lockup},   {"spin", flags.spin},   {"shift", flags.shift},
      {"limiter", flags.limiter}, {"bumps", flags.bumps},
  };
}

std::optional<json> cue_level_json(std::span<const std::optional<CueLevel>> row, std::size_t& next) {
  while (next < row.size()) {
    // next advances before the test, so absent entries are skipped and a present one is never
    // returned twice.
    const auto& entry = row[next++];
    if (!entry) continue;
    return json{
        {"id", entry->corner_id},
        {"levels", json::array({entry->levels[0], entry->levels[1], entry->levels[2]})},
    };
  }
  return std::nullopt;
}

json feel_json(const std::optional<std::string>& car, const FeelSnapshot& snapshot) {
  return json{
      {"car", car ? json(*car) : json(nullptr)},
      {"peak_nm", rounded_real(snapshot.peak_nm, 2)},
      {"learned_s", rounded_real(snapshot.learned_s, 0)},
      {"learned", snapshot.learned},
      {"fit", rounded_real(snapshot.fit, 3)},
      {"ratio", rounded_real(snapshot.ratio, 1)},
      {"strength_nm", rounded_real(snapshot.strength_nm, 1)},
      {"this_lap", lap_json(snapshot.this_lap)},
      {"last_lap", snapshot.last_lap ? lap_json(*snapshot.last_lap) : json(nullptr)},
      {"textures", preset_word(snapshot.preset)},
      {"room", rounded_real(snapshot.room, 3)},
      {"acting", texture_flags_json(snapshot.acting)},
      {"missing", texture_flags_json(snapshot.missing)},
      {"abs_seen", snapshot.abs_seen},
      {"recent_peak", rounded_real(snapshot.recent_peak, 3)},
      {"recent_clipped", snapshot.recent_clipped},
      {"power_now", rounded_real(snapshot.power_now, 3)},
      {"unit", rounded_real(snapshot.unit, 4)},
      {"road_rms", rounded_real(snapshot.road_rms, 4)},
      {"auto", auto_gain_json(snapshot)},
      {"damping_now", snapshot.damping_now},
      {"car_acting", car_effect_flags_json(snapshot.car_acting)},
      {"car_missing", car_effect_flags_json(snapshot.car_missing)},
      {"cue_levels", cue_levels_json(snapshot)},
  };
}

}  // namespace tolvek::vx
