// Recognising and committing a change of lap number.
#pragma once

#include <cstdint>
#include <optional>

#include "lapstats/lap_stats.hpp"

namespace vxf {

// A lap value that disagrees with the lap in progress, and on how many
// consecutive ticks it has been seen. An absent `lap` stands for "no lap number".
struct LapCandidate {
  std::optional<std::int32_t> lap;
  std::uint32_t seen = 0;
  friend constexpr bool operator==(const LapCandidate&, const LapCandidate&) = default;
};

inline constexpr std::uint32_t kLapChangeTicks = 3;

// Runs at the start of every tick with the tick's lap value. Returns true
// when a new lap was opened (and, if it had output steps, the old one kept
// in `last_lap`).
bool track_lap_change(LapStats& this_lap, std::optional<LapStats>& last_lap,
                      std::optional<LapCandidate>& lap_candidate, std::optional<std::int32_t> lap) noexcept;

}  // namespace vxf
