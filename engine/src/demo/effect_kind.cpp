/*
 * Maps each effect kind to its name and back through one table indexed by the enumerator's value,
 * so the table order must match the enum.
 */
#include "demo/effect_kind.hpp"

#include <array>

namespace vxf {
namespace {

constexpr std::array<std::string_view, kEffectKindCount> kNames{
    "lockup", "abs",   "shift",  "reserve", "spin",      "slip",    "rear",
    "kerb",   "bumps", "engine", "limiter", "cue_brake", "cue_gas", "cue_reward",
};

}  // namespace

std::string_view effect_kind_name(EffectKind kind) noexcept {
  const auto index = static_cast<std::size_t>(kind);
  // Values outside the enum give an empty view.
  return index < kNames.size() ? kNames[index] : std::string_view{};
}

std::optional<EffectKind> effect_kind_from_name(std::string_view name) noexcept {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) {
      // The first exact match wins; any other string gives nullopt.
      return static_cast<EffectKind>(i);
    }
  }
  return std::nullopt;
}

}  // namespace vxf
