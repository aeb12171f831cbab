/*
 * Builds the cue set for a track. A strength that is not positive and finite, or a lap that is not
 * finite and over 100 m, gives the empty default set. Strength is capped at 2. Each corner is
 * checked on its own, and the first 32 usable ones are kept in their given order.
 */
#include <algorithm>
#include <cmath>

#include "cues/cues.hpp"

namespace vxf {
namespace {

bool within_lap(double metres, double length_m) noexcept {
  return std::isfinite(metres) && metres >= 0.0 && metres <= length_m;
}

bool optional_within_lap(const std::optional<double>& metres, double length_m) noexcept {
  return !metres || within_lap(*metres, length_m);
}

bool usable_corner(const Corner& corner, double length_m) noexcept {
  // A target speed, when given, must be finite and positive.
  const bool target_ok = !corner.min_mps || (std::isfinite(*corner.min_mps) && *corner.min_mps > 0.0);
  // Every point must lie within [0, length] and be finite; missing optional points pass.
  return within_lap(corner.from_m, length_m) && within_lap(corner.to_m, length_m) &&
         optional_within_lap(corner.brake_m, length_m) && optional_within_lap(corner.gas_m, length_m) &&
         optional_within_lap(corner.min_m, length_m) && target_ok;
}

}  // namespace

CueTrack load_cues(double length_m, double strength, std::uint32_t enables,
                   std::span<const Corner> corners) noexcept {
  CueTrack track;
  if (!(std::isfinite(strength) && strength > 0.0 && std::isfinite(length_m) && length_m > 100.0)) {
    return track;
  }
  track.length_m = length_m;
  track.strength = std::min(strength, 2.0);
  // Any nonzero bit in a byte enables that kind; e.g. 0x010001 enables brake and reward.
  track.brake = (enables & 0xFFU) != 0;
  track.gas = ((enables >> 8) & 0xFFU) != 0;
  track.reward = ((enables >> 16) & 0xFFU) != 0;
  for (const Corner& corner : corners) {
    if (track.count == kMaxCorners) {
      break;
    }
    if (usable_corner(corner, length_m)) {
      track.corners[track.count] = corner;
      ++track.count;
    }
  }
  return track;
}

}  // namespace vxf
