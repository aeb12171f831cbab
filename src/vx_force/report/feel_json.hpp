// The feel document: what the engine has learned and does for the current
// car, with the current and previous lap.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>

#include "vx_force/shared/feel_snapshot.hpp"

namespace tolvek::vx {

nlohmann::json feel_json(const std::optional<std::string>& car, const FeelSnapshot& snapshot);

// "kerb", "grip", "rear", "reserve", "abs", "engine".
nlohmann::json texture_flags_json(const vxf::TextureFlags& flags);

// "lockup", "spin", "shift", "limiter", "bumps".
nlohmann::json car_effect_flags_json(const vxf::CarEffectFlags& flags);

// One step over a row of cue levels: skips absent entries from `next` on and
// gives the object of the next present one, leaving `next` after it; empty
// at the end of the row.
std::optional<nlohmann::json> cue_level_json(std::span<const std::optional<CueLevel>> row, std::size_t& next);

}  // namespace tolvek::vx
