// Track cues: brake, gas and reward pulses placed on the track's corners and
// played less often for corners the driver already handles well.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

namespace vxf {

struct TelemetrySnapshot;
struct LapStats;

inline constexpr std::size_t kMaxCorners = 32;
inline constexpr std::size_t kMaxCueRepeats = 32;
inline constexpr std::size_t kCueSamples = 3;

// Bits of the cues fired on a tick, and of the kinds switched on.
inline constexpr std::uint32_t kBrakeCueBit = 1U << 0;
inline constexpr std::uint32_t kGasCueBit = 1U << 8;
inline constexpr std::uint32_t kRewardCueBit = 1U << 16;

// Index of a cue kind in the repeat records and the lap's cue counters.
enum class CueKind : std::uint8_t { kBrake = 0, kGas = 1, kReward = 2 };

// One cue point; distances in metres from the start line. The zone runs
// forward from `from_m` to `to_m` and may wrap over the line.
struct Corner {
  std::optional<double> brake_m;
  std::optional<double> gas_m;
  std::optional<double> min_m;
  std::optional<double> min_mps;  // target minimum speed
  double from_m = 0.0;
  double to_m = 0.0;
  std::int32_t id = 0;
};

// The cue set; the default value is the empty set.
struct CueTrack {
  std::array<Corner, kMaxCorners> corners{};
  double length_m = 0.0;
  double strength = 0.0;
  std::uint64_t count = 0;
  bool brake = false;
  bool gas = false;
  bool reward = false;
};

struct CueSample {
  bool present = false;
  std::uint32_t tick = 0;
  double position_m = 0.0;
};

// The car's passage through one corner's zone.
struct CuePass {
  std::optional<double> brake_start_m;
  std::uint64_t corner = 0;
  double into_m = 0.0;
  double min_speed = std::numeric_limits<double>::infinity();  // nothing measured yet
  bool speed_tracked = false;
  bool brake_done = false;
  bool gas_done = false;
  bool reward_done = false;
  bool brake_pending = false;
};

struct CueKindRepeat {
  std::uint64_t level = 0;  // 0..3: plays every 1st, 2nd, 4th occasion, or never
  std::uint32_t good_run = 0;
  std::uint32_t miss_run = 0;
  std::uint32_t plays = 0;
};

struct CueRepeat {
  std::int32_t id = 0;
  std::array<CueKindRepeat, 3> kinds{};  // brake, gas, reward
};

struct CueRunner {
  std::array<CueSample, kCueSamples> recent{};  // newest first
  std::optional<CuePass> pass;
  std::array<CueRepeat, kMaxCueRepeats> repeats{};  // oldest first
  std::uint64_t repeat_count = 0;
};

// Builds the cue set; `enables` holds brake, gas and reward in bytes 0, 1, 2.
// A set that cannot be used is empty; corners that fail the checks are left out.
CueTrack load_cues(double length_m, double strength, std::uint32_t enables,
                   std::span<const Corner> corners) noexcept;

// Once per telemetry tick; returns the cue bits fired.
std::uint32_t run_cues(CueRunner& runner, const CueTrack& track, const TelemetrySnapshot& snapshot,
                       LapStats& lap) noexcept;

// Judges one brake or gas passage; true when the cue plays now.
bool thin_cue(CueRunner& runner, std::int32_t corner_id, CueKind kind, bool good, LapStats& lap) noexcept;

// Judges the speed carried through a corner; true when the reward plays.
bool score_reward(CueRunner& runner, const Corner& corner, double min_speed, LapStats& lap) noexcept;

// Settles a pass whose zone the car has left; may set the reward bit.
void finish_corner_cues(CueRunner& runner, const CueTrack& track, const CuePass& pass, LapStats& lap,
                        std::uint32_t& bits) noexcept;

// The repeat record of a corner id, if the runner holds one.
const CueRepeat* find_cue_repeat(const CueRunner& runner, std::int32_t corner_id) noexcept;

// Forgets the corner being passed, without settling it.
void forget_cue_pass(CueRunner& runner) noexcept;

}  // namespace vxf
