#include "lapstats/lap_change.hpp"

#include "numeric/numeric.hpp"

namespace vxf {

bool track_lap_change(LapStats& this_lap, std::optional<LapStats>& last_lap,
                      std::optional<LapCandidate>& lap_candidate, std::optional<std::int32_t> lap) noexcept {
  const bool agrees = lap ? (this_lap.has_lap != 0 && this_lap.lap == *lap) : this_lap.has_lap == 0;
  if (agrees) {
    lap_candidate.reset();
    return false;
  }
  if (lap_candidate && lap_candidate->lap == lap) {
    saturating_increment(lap_candidate->seen);
  } else {
    lap_candidate = LapCandidate{lap, 1};
  }
  // A lap without number and without output has nothing worth keeping: take the new value at once.
  const bool fresh = this_lap.has_lap == 0 && this_lap.samples == 0;
  if (lap_candidate->seen < kLapChangeTicks && !fresh) {
    return false;
  }
  if (this_lap.samples > 0) {
    last_lap = this_lap;
  }
  this_lap = LapStats{};
  if (lap) {
    this_lap.has_lap = 1;
    this_lap.lap = *lap;
  }
  lap_candidate.reset();
  return true;
}

}  // namespace vxf
