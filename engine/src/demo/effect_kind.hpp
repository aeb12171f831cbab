// The effects a preview can play, by the names the core uses.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vxf {

enum class EffectKind : std::uint8_t {
  kLockup = 0,
  kAbs = 1,
  kShift = 2,
  kReserve = 3,
  kSpin = 4,
  kSlip = 5,
  kRear = 6,
  kKerb = 7,
  kBumps = 8,
  kEngine = 9,
  kLimiter = 10,
  kCueBrake = 11,
  kCueGas = 12,
  kCueReward = 13,
};

inline constexpr std::size_t kEffectKindCount = 14;

std::string_view effect_kind_name(EffectKind kind) noexcept;

// Exact, case-sensitive lookup among the fourteen names.
std::optional<EffectKind> effect_kind_from_name(std::string_view name) noexcept;

}  // namespace vxf
