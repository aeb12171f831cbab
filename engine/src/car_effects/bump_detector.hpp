// Vertical bumps and bump-stop hits, felt as short kicks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace vxf {

struct TelemetrySnapshot;

inline constexpr std::size_t kVerticalHistory = 3;
inline constexpr std::size_t kWheels = 4;  // LF, RF, LR, RR

struct BumpState {
  std::array<double, kVerticalHistory> vertical_g{};  // oldest first
  std::array<bool, kVerticalHistory> vertical_finite{};
  std::optional<double> last_bump_ms;
  std::array<double, kWheels> stop_peaks{};
  std::array<bool, kWheels> rearmed{};
  std::uint32_t driven_ticks = 0;
};

// Watches one tick; returns the level (0.5..1) of a bump that counts, that is
// one at least 200 ms after the last counted one.
std::optional<double> detect_bump(BumpState& state, const TelemetrySnapshot& snapshot,
                                  double tick_ms) noexcept;

// Forgets the short-term part; the peaks and driven ticks stay.
void reset_bump_motion(BumpState& state) noexcept;

}  // namespace vxf
