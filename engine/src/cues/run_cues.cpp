/*
 * Runs the track cues once per telemetry tick. The lap fraction becomes a position in metres, and
 * speed is estimated from the last few positions. corner_at finds the zone the car is in. A
 * CuePass follows the car through one zone; leaving it, or running into another corner, settles it
 * through finish_corner_cues. Within a pass, the brake, gas and reward checks are each judged at
 * most once, via thin_cue or score_reward. The bits fired are returned and their plays added to
 * the lap stats.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "cues/cues.hpp"
#include "cues/track_wrap.hpp"
#include "irsdk/snapshot.hpp"
#include "lapstats/lap_stats.hpp"
#include "numeric/numeric.hpp"
#include "texture/snapshot_values.hpp"

namespace vxf {
namespace {

constexpr double kApproachSlackM = 8.0;  // braking this early still counts as on the point
constexpr double kJumpBackM = 50.0;      // a jump back this far starts the corner again
constexpr double kMaxEstimateMps = 150.0;

std::uint64_t corners_in_use(const CueTrack& track) noexcept {
  // Clamping keeps a larger count from indexing past the corners.
  return std::min<std::uint64_t>(track.count, kMaxCorners);
}

bool cues_usable(const CueTrack& track) noexcept {
  return corners_in_use(track) > 0 && track.strength > 0.0 && (track.brake || track.gas || track.reward);
}

// Speed over the last few ticks from the lap position; more robust through
// a corner than the reported speed's own noise.
std::optional<double> estimate_speed(const CueRunner& runner, std::uint32_t tick, double s, double dt,
                                     double length_m) noexcept {
  // recent is newest first, and the first sample 2 to 4 ticks back wins. For example, 1.5 m over 3
  // ticks at 1/60 s gives 30 m/s.
  for (const CueSample& sample : runner.recent) {
    if (!sample.present) {
      continue;
    }
    // Unsigned subtraction wraps, so a sample from a later tick gives a huge count and is skipped.
    const std::uint32_t ticks = tick - sample.tick;
    if (ticks < 2 || ticks > 4) {
      continue;
    }
    const double v = wrap_distance(s - sample.position_m, length_m) / (static_cast<double>(ticks) * dt);
    // Estimates that are not finite or are 150 m/s or more are dropped.
    if (std::isfinite(v) && v < kMaxEstimateMps) {
      return v;
    }
  }
  return std::nullopt;
}

void remember_sample(CueRunner& runner, std::uint32_t tick, double s) noexcept {
  // A repeated tick is not stored twice, so the window holds distinct ticks.
  if (runner.recent[0].present && runner.recent[0].tick == tick) {
    return;
  }
  std::shift_right(runner.recent.begin(), runner.recent.end(), 1);
  runner.recent[0] = CueSample{true, tick, s};
}

std::optional<std::uint64_t> corner_at(const CueTrack& track, double s) noexcept {
  for (std::uint64_t i = 0; i < corners_in_use(track); ++i) {
    const Corner& c = track.corners[i];
    // The first matching corner wins when zones overlap; the strict < leaves the to_m point itself
    // outside.
    if (wrap_distance(s - c.from_m, track.length_m) < wrap_distance(c.to_m - c.from_m, track.length_m)) {
      return i;
    }
  }
  return std::nullopt;
}

// Whether the driver is braking; nothing when the tick cannot tell.
std::optional<bool> braking_signal(const TelemetrySnapshot& s) noexcept {
  // With a brake reading, 0.1 or more is braking; otherwise a deceleration of 6 m/s² or more is.
  if (const auto brake = snap::finite_value_of(s.brake)) {
    return *brake >= 0.1;
  }
  if (const auto long_accel = snap::finite_value_of(s.long_accel)) {
    return *long_accel <= -6.0;
  }
  return std::nullopt;
}

struct CornerPoints {
  std::optional<double> brake;
  std::optional<double> gas;
  std::optional<double> min;
};

std::optional<double> relative(const std::optional<double>& point, const Corner& c,
                               double length_m) noexcept {
  if (!point) {
    return std::nullopt;
  }
  return wrap_distance(*point - c.from_m, length_m);
}

bool brake_cue(CueRunner& runner, CuePass& pass, const Corner& corner, bool has_signal, double into,
               const CornerPoints& at, bool brake_on, LapStats& lap) noexcept {
  if (!at.brake || pass.brake_done) {
    return false;
  }
  // With brake cues off or no braking signal, the pass is marked done without a judgement.
  if (!brake_on || !has_signal) {
    pass.brake_done = true;
    return false;
  }
  const double bd = *at.brake;
  // A miss that is due to play waits here until the car reaches the brake point.
  if (pass.brake_pending) {
    if (into >= bd) {
      pass.brake_done = true;
      return true;
    }
    return false;
  }
  if (!pass.brake_start_m) {
    // No braking by 8 m past the point is judged a miss, and it may play at once.
    if (into >= bd + kApproachSlackM) {
      pass.brake_done = true;
      return thin_cue(runner, corner.id, CueKind::kBrake, false, lap);
    }
    return false;
  }
  // Braking that began more than 8 m before the point is a miss.
  const bool good = *pass.brake_start_m >= bd - kApproachSlackM;
  const bool play = thin_cue(runner, corner.id, CueKind::kBrake, good, lap);
  // Good passages and misses that thin_cue silenced end the brake check for this pass.
  if (good || !play) {
    pass.brake_done = true;
    return false;
  }
  if (into >= bd) {
    pass.brake_done = true;
    return true;
  }
  pass.brake_pending = true;
  return false;
}

bool gas_cue(CueRunner& runner, CuePass& pass, const Corner& corner, const TelemetrySnapshot& s, double into,
             const CornerPoints& at, bool gas_on, LapStats& lap) noexcept {
  if (!at.gas || pass.gas_done) {
    return false;
  }
  // With gas cues off or no throttle reading, the pass is marked done without a judgement.
  if (!gas_on || s.throttle.present == 0) {
    pass.gas_done = true;
    return false;
  }
  if (into < *at.gas) {
    return false;
  }
  pass.gas_done = true;
  // Judged on the first tick at or past the gas point: a throttle of 0.5 or more there is good.
  return thin_cue(runner, corner.id, CueKind::kGas, static_cast<double>(s.throttle.value) >= 0.5, lap);
}

bool reward_cue(CueRunner& runner, CuePass& pass, const Corner& corner, double into, const CornerPoints& at,
                bool tracking, double v, bool reward_on, LapStats& lap) noexcept {
  if (!at.min || pass.reward_done) {
    return false;
  }
  if (!reward_on) {
    pass.reward_done = true;
    return false;
  }
  // The reward waits past the minimum point until the speed is 1 m/s back above the pass minimum,
  // or the car is 40 m past the gas point.
  const bool speed_back_up = tracking && v >= pass.min_speed + 1.0;
  const bool well_past = at.gas && into >= *at.gas + 40.0;
  if (into < *at.min || !(speed_back_up || well_past)) {
    return false;
  }
  pass.reward_done = true;
  return score_reward(runner, corner, pass.min_speed, lap);
}

}  // namespace

std::uint32_t run_cues(CueRunner& runner, const CueTrack& track, const TelemetrySnapshot& s,
                       LapStats& lap) noexcept {
  const std::optional<double> pct = snap::finite_value_of(s.lap_dist_pct);
  const std::optional<double> speed = snap::finite_value_of(s.speed);
  // Failing any of these drops the open pass unsettled.
  if (!pct || !speed || !snap::is_true(s.on_track) || !cues_usable(track)) {
    runner.pass.reset();
    return 0;
  }

  const double position = clamp(*pct, 0.0, 1.0) * track.length_m;
  const double dt = std::isfinite(s.tick_rate) && s.tick_rate > 0.0 ? 1.0 / s.tick_rate : 1.0 / 60.0;
  const std::optional<double> estimate = estimate_speed(runner, s.tick_count, position, dt, track.length_m);
  // The estimate is taken before this tick's sample is stored, so it never compares a position
  // with itself.
  remember_sample(runner, s.tick_count, position);
  const double v = estimate.value_or(*speed);

  std::uint32_t bits = 0;
  const std::optional<std::uint64_t> found = corner_at(track, position);
  // Leaving every zone settles the open pass, which can fire its reward here.
  if (!found) {
    if (runner.pass) {
      const CuePass closed = *runner.pass;
      runner.pass.reset();
      finish_corner_cues(runner, track, closed, lap, bits);
    }
    return bits;
  }
  const Corner& corner = track.corners[*found];
  const double into = wrap_distance(position - corner.from_m, track.length_m);
  // Settling counts its own reward; the counters below are for this pass only.
  std::uint32_t settled = 0;
  if (runner.pass && runner.pass->corner != *found) {
    // Zones may touch: running from one corner straight into the next still
    // ends the first pass, and it is judged like any other exit.
    const CuePass closed = *runner.pass;
    runner.pass.reset();
    finish_corner_cues(runner, track, closed, lap, settled);
  }
  // A fresh pass starts when none is open or the car jumped back more than 50 m; e.g. into_m 120
  // followed by into 60.
  if (!runner.pass || into < runner.pass->into_m - kJumpBackM) {
    CuePass fresh;
    fresh.corner = *found;
    fresh.min_speed = std::numeric_limits<double>::infinity();
    runner.pass = fresh;
  }
  CuePass& pass = *runner.pass;

  const CornerPoints at{relative(corner.brake_m, corner, track.length_m),
                        relative(corner.gas_m, corner, track.length_m),
                        relative(corner.min_m, corner, track.length_m)};

  const std::optional<bool> braking = braking_signal(s);
  // Only the first braking tick of the pass sets the start point.
  if (braking.value_or(false) && !pass.brake_start_m) {
    pass.brake_start_m = into;
  }

  // Once an estimate has been seen, the minimum restarts and only estimated speeds feed it, so it
  // never mixes the two sources. Before that, reported speeds count.
  bool tracking = false;
  if (estimate) {
    if (!pass.speed_tracked) {
      pass.speed_tracked = true;
      pass.min_speed = std::numeric_limits<double>::infinity();
    }
    tracking = true;
  } else {
    tracking = !pass.speed_tracked;
  }
  // On the approach the car is still fast: that is not the corner's speed.
  const bool approach = at.brake && !pass.brake_start_m && into < *at.brake - kApproachSlackM;
  if (tracking && !approach) {
    pass.min_speed = std::min(pass.min_speed, v);
  }

  if (brake_cue(runner, pass, corner, braking.has_value(), into, at, track.brake, lap)) {
    bits |= kBrakeCueBit;
  }
  if (gas_cue(runner, pass, corner, s, into, at, track.gas, lap)) {
    bits |= kGasCueBit;
  }
  if (reward_cue(runner, pass, corner, into, at, tracking, v, track.reward, lap)) {
    bits |= kRewardCueBit;
  }

  // Stored after the checks so that the next tick's jump-back test and the settling see where the
  // car was.
  pass.into_m = into;
  if ((bits & kBrakeCueBit) != 0) {
    saturating_increment(lap.cues_played[static_cast<std::size_t>(CueKind::kBrake)]);
  }
  if ((bits & kGasCueBit) != 0) {
    saturating_increment(lap.cues_played[static_cast<std::size_t>(CueKind::kGas)]);
  }
  if ((bits & kRewardCueBit) != 0) {
    saturating_increment(lap.cues_played[static_cast<std::size_t>(CueKind::kReward)]);
  }
  // Plays from settling were already counted inside finish_corner_cues.
  return bits | settled;
}

void finish_corner_cues(CueRunner& runner, const CueTrack& track, const CuePass& pass, LapStats& lap,
                        std::uint32_t& bits) noexcept {
  // The cue set may have been replaced by a shorter one while the pass was
  // open: a pass whose corner is gone is dropped unsettled.
  if (pass.corner >= corners_in_use(track)) {
    return;
  }
  const Corner& corner = track.corners[pass.corner];
  // Only the reward is settled here, and only when it is enabled, still unjudged and has a
  // measured minimum. Unjudged brake and gas checks are dropped without counts.
  if (!corner.min_m || !track.reward || pass.reward_done || !std::isfinite(pass.min_speed)) {
    return;
  }
  const double md = wrap_distance(*corner.min_m - corner.from_m, track.length_m);
  // A pass that ended before the minimum point says nothing about the corner's speed.
  if (pass.into_m < md) {
    return;
  }
  if (score_reward(runner, corner, pass.min_speed, lap)) {
    bits |= kRewardCueBit;
    saturating_increment(lap.cues_played[static_cast<std::size_t>(CueKind::kReward)]);
  }
}

void forget_cue_pass(CueRunner& runner) noexcept { runner.pass.reset(); }

}  // namespace vxf
