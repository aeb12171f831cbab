/*
 * Decides whether a cue plays by keeping a repeat record per corner and cue kind. Each judged
 * passage is counted in the lap stats. Three good ones in a row raise a thinning level, and two
 * misses in a row drop it to 0. play_now then plays every 1st, 2nd or 4th occasion, and never at
 * level 3. Records are kept for up to 32 corner ids, and the oldest-created record is evicted when
 * a new id arrives.
 */
#include <algorithm>
#include <cmath>

#include "cues/cues.hpp"
#include "lapstats/lap_stats.hpp"
#include "numeric/numeric.hpp"

namespace vxf {
namespace {

constexpr std::uint64_t kSilentLevel = 3;
constexpr std::uint32_t kGoodRunToThin = 3;
constexpr std::uint32_t kMissRunToReset = 2;

CueRepeat& repeat_for(CueRunner& runner, std::int32_t corner_id) noexcept {
  // The stored count is clamped, so a larger count never reads past the array.
  const std::uint64_t in_use = std::min<std::uint64_t>(runner.repeat_count, kMaxCueRepeats);
  for (std::uint64_t i = 0; i < in_use; ++i) {
    if (runner.repeats[i].id == corner_id) {
      return runner.repeats[i];
    }
  }
  std::uint64_t slot = in_use;
  if (slot == kMaxCueRepeats) {
    // Full: the oldest record makes room.
    std::shift_left(runner.repeats.begin(), runner.repeats.end(), 1);
    slot = kMaxCueRepeats - 1;
  }
  runner.repeats[slot] = CueRepeat{corner_id, {}};
  runner.repeat_count = slot + 1;
  return runner.repeats[slot];
}

// Level L plays on every 1st, 2nd or 4th occasion; level 3 is silent.
bool play_now(CueKindRepeat& repeat) noexcept {
  if (repeat.level >= kSilentLevel) {
    return false;
  }
  // For example, level 2 plays when plays is 0, 4, 8 and so on; the count starts at 0, so the
  // first occasion after a level change plays.
  const std::uint32_t every = 1U << repeat.level;
  const bool play = repeat.plays % every == 0;
  saturating_increment(repeat.plays);
  return play;
}

void note_good(CueKindRepeat& repeat) noexcept {
  saturating_increment(repeat.good_run);
  repeat.miss_run = 0;
  if (repeat.good_run >= kGoodRunToThin) {
    const std::uint64_t level = std::min<std::uint64_t>(repeat.level + 1, kSilentLevel);
    if (level != repeat.level) {
      // Resetting plays starts the new rhythm with a play.
      repeat.plays = 0;
    }
    repeat.level = level;
    repeat.good_run = 0;
  }
}

void note_miss(CueKindRepeat& repeat) noexcept {
  saturating_increment(repeat.miss_run);
  repeat.good_run = 0;
  if (repeat.miss_run >= kMissRunToReset) {
    if (repeat.level != 0) {
      // With the level already 0 the count runs on unchanged.
      repeat.plays = 0;
    }
    repeat.level = 0;
  }
}

std::size_t kind_index(CueKind kind) noexcept { return static_cast<std::size_t>(kind); }

}  // namespace

bool thin_cue(CueRunner& runner, std::int32_t corner_id, CueKind kind, bool good, LapStats& lap) noexcept {
  const std::size_t k = kind_index(kind);
  saturating_increment(good ? lap.cues_good[k] : lap.cues_missed[k]);
  CueKindRepeat& repeat = repeat_for(runner, corner_id).kinds[k];
  // A good brake or gas passage never plays its cue; only misses go through play_now.
  if (good) {
    note_good(repeat);
    return false;
  }
  note_miss(repeat);
  // play_now runs after note_miss, so the second miss in a row already plays at level 0.
  return play_now(repeat);
}

bool score_reward(CueRunner& runner, const Corner& corner, double min_speed, LapStats& lap) noexcept {
  // A speed never measured says nothing about the corner: no judgement.
  if (!corner.min_mps || !std::isfinite(min_speed)) {
    return false;
  }
  const std::size_t k = kind_index(CueKind::kReward);
  const bool good = min_speed >= *corner.min_mps;
  saturating_increment(good ? lap.cues_good[k] : lap.cues_missed[k]);
  CueKindRepeat& repeat = repeat_for(runner, corner.id).kinds[k];
  if (!good) {
    note_miss(repeat);
    return false;
  }
  // play_now runs before note_good, so the level in force before this pass decides; a missed
  // reward never plays.
  const bool play = play_now(repeat);
  note_good(repeat);
  return play;
}

const CueRepeat* find_cue_repeat(const CueRunner& runner, std::int32_t corner_id) noexcept {
  const std::uint64_t in_use = std::min<std::uint64_t>(runner.repeat_count, kMaxCueRepeats);
  for (std::uint64_t i = 0; i < in_use; ++i) {
    if (runner.repeats[i].id == corner_id) {
      return &runner.repeats[i];
    }
  }
  return nullptr;
}

}  // namespace vxf
