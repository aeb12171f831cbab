// Per-lap record of how the wheel force and the effects behaved.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace vxf {

inline constexpr std::uint64_t kLapBins = 100;    // lap-position percent bins
inline constexpr std::uint64_t kTorqueBins = 80;  // 1 N·m each; the last also holds everything above
inline constexpr std::uint64_t kCueKinds = 3;     // brake, gas, reward

inline constexpr std::uint64_t kCueBrake = 0;
inline constexpr std::uint64_t kCueGas = 1;
inline constexpr std::uint64_t kCueReward = 2;

// Every counter stops at its type's maximum.
struct LapStats {
  std::uint32_t has_lap = 0;
  std::int32_t lap = 0;
  std::uint64_t samples = 0;
  std::uint64_t clipped = 0;
  std::uint64_t unscaled = 0;
  double kerb_s = 0.0;
  double grip_s = 0.0;
  double rear_s = 0.0;
  double reserve_s = 0.0;
  double abs_s = 0.0;
  double off_s = 0.0;
  std::uint32_t strikes = 0;
  std::uint32_t grip_times = 0;
  std::uint32_t rear_times = 0;
  std::uint32_t reserve_times = 0;
  std::array<std::uint32_t, kTorqueBins> torque_bins{};
  std::array<std::uint32_t, kLapBins> bin_steps{};
  std::array<std::uint32_t, kLapBins> bin_clipped{};
  std::array<std::uint32_t, kLapBins> bin_knee{};
  double seconds = 0.0;
  double clipped_s = 0.0;
  double knee_s = 0.0;
  double peak = 0.0;
  double sum = 0.0;
  double iracing_peak_nm = 0.0;
  double cap = 0.0;
  double max_force_nm = 0.0;
  std::uint32_t steps = 0;
  std::uint32_t clipped_steps = 0;
  std::uint32_t knee_steps = 0;
  std::array<std::uint8_t, kLapBins> bin_front{};
  std::array<std::uint8_t, kLapBins> bin_rear{};
  std::array<std::uint8_t, kLapBins> bin_impacts{};
  double lock_s = 0.0;
  double spin_s = 0.0;
  double limiter_s = 0.0;
  std::uint32_t lockups = 0;
  std::uint32_t spins = 0;
  std::uint32_t shifts = 0;
  std::uint32_t bumps = 0;
  std::uint32_t impacts = 0;
  std::array<std::uint32_t, kCueKinds> cues_played{};
  std::array<std::uint32_t, kCueKinds> cues_missed{};
  std::array<std::uint32_t, kCueKinds> cues_good{};
  std::uint32_t slips = 0;

  friend bool operator==(const LapStats&, const LapStats&) = default;
};

// Lap-position percent bin of a lap fraction: absent below -0.001 or when
// not finite, else min(floor(max(pct, 0) x 100), 99).
std::optional<std::uint64_t> lap_position_bin(float lap_dist_pct) noexcept;

// Per-tick counters that also count by lap-position bin (only with a bin).
void count_grip_onset(LapStats& lap, std::optional<std::uint64_t> bin) noexcept;  // bin_front
void count_rear_onset(LapStats& lap, std::optional<std::uint64_t> bin) noexcept;  // bin_rear
void count_impact(LapStats& lap, std::optional<std::uint64_t> bin) noexcept;      // impacts and bin_impacts

}  // namespace vxf
