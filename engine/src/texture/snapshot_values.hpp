// Plain reads of snapshot members for the detectors: a value, or nothing.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

#include "irsdk/snapshot.hpp"

namespace vxf::snap {

inline std::optional<double> value_of(const OptionalF32& member) noexcept {
  if (member.present == 0) {
    return std::nullopt;
  }
  return static_cast<double>(member.value);
}

// Present and finite, else nothing.
inline std::optional<double> finite_value_of(const OptionalF32& member) noexcept {
  if (member.present == 0 || !std::isfinite(member.value)) {
    return std::nullopt;
  }
  return static_cast<double>(member.value);
}

inline std::optional<std::int32_t> value_of(const OptionalI32& member) noexcept {
  if (member.present == 0) {
    return std::nullopt;
  }
  return member.value;
}

inline bool is_true(OptionalBool flag) noexcept { return flag == kBoolTrue; }

inline bool is_missing(OptionalBool flag) noexcept { return flag != kBoolFalse && flag != kBoolTrue; }

// Milliseconds of one tick; 60 Hz when the rate is unusable.
inline double tick_ms(double tick_rate) noexcept {
  return std::isfinite(tick_rate) && tick_rate > 0.0 ? 1000.0 / tick_rate : 16.666666666666668;
}

}  // namespace vxf::snap
