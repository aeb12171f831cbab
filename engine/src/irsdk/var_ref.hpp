// Looking up one variable among the variable headers and reading its elements
// out of a copied telemetry buffer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "irsdk/layout.hpp"

namespace vxf {

inline constexpr std::uint8_t kVarMissing = 255;
inline constexpr std::uint64_t kMaxSubSamples = 6;

using SampleArray = std::array<float, kMaxSubSamples>;

// One resolved variable. The default value is a missing variable.
struct VarRef {
  std::uint64_t offset = 0;
  std::uint64_t count = 1;
  std::uint8_t var_type = kVarMissing;

  constexpr bool missing() const noexcept { return var_type == kVarMissing; }
  friend constexpr bool operator==(const VarRef&, const VarRef&) = default;
};

// `headers` holds `num_vars` variable headers of 144 bytes each (possibly
// truncated). Returns the first usable header named exactly `name`.
VarRef find_var(ByteView headers, std::uint64_t num_vars, std::string_view name) noexcept;

// Element `index` of `var` in one telemetry buffer, widened to double.
std::optional<double> read_var_value(ByteView buffer, const VarRef& var, std::uint64_t index) noexcept;

// Reads the leading elements (at most six) narrowed to float into `out`,
// stopping at the first one that cannot be read; returns how many were read.
std::uint64_t read_var_samples(ByteView buffer, const VarRef& var, SampleArray& out) noexcept;

}  // namespace vxf
