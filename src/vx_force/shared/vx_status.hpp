// What the force-feedback runtime last published about itself: the loop's
// state and reason, its output, measurements and the preview's progress.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stats/feed_stats.hpp"
#include "vx_force/shared/feel_snapshot.hpp"

namespace tolvek::vx {

// The published state. The first six are the loop's own; "starting" is
// written by the control thread, "off" and "fault" when a loop ends.
enum class LoopState : std::uint8_t {
  measuring = 0,
  waiting = 1,
  taking = 2,
  driving = 3,
  stopping = 4,
  demo = 5,
  starting,
  off,
  fault,
};

// The label the status carries and the report sends; static text.
std::string_view loop_state_label(LoopState state) noexcept;

// Why the loop waits, why it ended, or why a preview ended; the codes are
// part of the report's vocabulary and keep these values.
enum class FfbStatus : std::uint8_t {
  no_iracing = 0,
  stale = 1,
  not_in_car = 2,
  garage = 3,
  replay = 4,
  iracing_ffb_on = 5,
  iracing_ffb_unknown = 6,
  no_torque = 7,
  no_strength = 8,
  no_wheel = 9,
  wheel_busy = 10,
  wheel_lost = 11,
  stall = 12,
  panic = 13,
  setup = 14,
  needs_windows = 15,
  on_track = 16,
};

inline constexpr std::uint8_t kFfbStatusCount = 17;
inline constexpr std::uint8_t kNoReason = 255;

constexpr std::uint8_t code_of(FfbStatus status) noexcept { return static_cast<std::uint8_t>(status); }

// The word of a reason code 0..16; empty for any other code.
std::optional<std::string_view> ffb_status_word(std::uint8_t code) noexcept;

// How a preview ended, beside the reason codes 1, 5, 6 and 16 that also end one.
inline constexpr std::uint8_t kDemoEndDone = 17;
inline constexpr std::uint8_t kDemoEndStopped = 18;
inline constexpr std::uint8_t kDemoEndOff = 19;
inline constexpr std::uint8_t kDemoEndNoWheel = 21;
inline constexpr std::uint8_t kDemoNotEnded = 255;

// The word of a preview end code: a reason word for 0..16, "done",
// "stopped", "off", "no_wheel" for 17, 18, 19, 21; empty otherwise.
std::optional<std::string_view> demo_end_word(std::uint8_t code) noexcept;

inline constexpr std::size_t kDemoStatusLevels = 4;

struct DemoStatus {
  std::optional<std::uint64_t> step;  // the level step playing
  std::uint64_t id = 0;
  std::uint64_t steps = 0;  // 0..4
  std::array<double, kDemoStatusLevels> levels{};
  bool playing = false;
  std::uint8_t effect = 0;  // vxf::EffectKind
  std::uint8_t end = kDemoNotEnded;
};

// The mean output sent to the wheel during one telemetry tick.
struct SentTick {
  std::uint32_t tick = 0;
  float output = 0.0F;
};

inline constexpr std::size_t kMaxSentTicks = 60;

// The trend filter's prediction counters.
struct GuessCounters {
  std::uint64_t checked = 0;
  std::uint64_t clamped = 0;
  double miss_sum = 0.0;  // errors of the predictions
  double step_sum = 0.0;  // errors of holding the last sample
};

inline constexpr double kDefaultTickMs = 16.666666666666668;

struct VxStatus {
  std::string_view state;  // a `loop_state_label`, empty before anything was published
  std::uint8_t mode = 0;   // vxf::OutputMode
  std::uint8_t reason = kNoReason;
  std::optional<std::string> detail;
  double output = 0.0;
  double cap = 0.0;
  double tick_ms = 0.0;
  bool iracing = false;
  std::optional<std::string> wheel;
  std::optional<std::string> car;
  std::optional<vxf::FeedStats> measure;
  std::optional<FeelSnapshot> feel;
  std::optional<DemoStatus> demo;
  std::vector<SentTick> sent;  // oldest first, at most kMaxSentTicks
  GuessCounters guesses;
};

// No loop runs: state "off", reason none, nothing else.
VxStatus off_status();

// A loop thread was just started with the output cap `cap`.
VxStatus starting_status(double cap);

// A deep copy for a reader: its own texts and its own `sent` list.
VxStatus clone_status(const VxStatus& status);

}  // namespace tolvek::vx
