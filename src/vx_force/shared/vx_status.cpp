/*
 * Maps status codes to the words the report sends and builds the standard status values. The word
 * table is indexed by FfbStatus code, so its order must follow the enum values 0..16; demo end
 * codes fall back on those words for anything other than 17, 18, 19 and 21.
 */
#include "vx_force/shared/vx_status.hpp"

namespace tolvek::vx {

namespace {

constexpr std::array<std::string_view, kFfbStatusCount> kFfbStatusWords = {
    "no_iracing",
    "stale",
    "not_in_car",
    "garage",
    "replay",
    "iracing_ffb_on",
    "iracing_ffb_unknown",
    "no_torque",
    "no_strength",
    "no_wheel",
    "wheel_busy",
    "wheel_lost",
    "stall",
    "panic",
    "setup",
    "needs_windows",
    "on_track",
};

}  // namespace

std::string_view loop_state_label(LoopState state) noexcept {
  switch (state) {
    case LoopState::measuring:
      return "measuring";
    case LoopState::waiting:
      return "waiting";
    case LoopState::taking:
      return "taking";
    case LoopState::driving:
      return "driving";
    case LoopState::stopping:
      return "stopping";
    case LoopState::demo:
      return "demo";
    case LoopState::starting:
      return "starting";
    case LoopState::off:
      return "off";
    case LoopState::fault:
      return "fault";
  }
  // This return is reached only by a value outside the enum, which then reads as "off".
  return "off";
}

std::optional<std::string_view> ffb_status_word(std::uint8_t code) noexcept {
  if (code >= kFfbStatusCount) return std::nullopt;
  return kFfbStatusWords[code];
}

std::optional<std::string_view> demo_end_word(std::uint8_t code) noexcept {
  switch (code) {
    case kDemoEndDone:
      return "done";
    case kDemoEndStopped:
      return "stopped";
    case kDemoEndOff:
      return "off";
    case kDemoEndNoWheel:
      return "no_wheel";
    default:
      // Codes 0..16 give the reason word; 20 and 255 (not ended) give empty.
      return ffb_status_word(code);
  }
}

VxStatus off_status() {
  VxStatus status;
  status.state = loop_state_label(LoopState::off);
  return status;
}

VxStatus starting_status(double cap) {
  VxStatus status;
  status.state = loop_state_label(LoopState::starting);
  status.cap = cap;
  return status;
}

// A plain copy, in which the strings and the vector copy their contents.
VxStatus clone_status(const VxStatus& status) { return status; }

}  // namespace tolvek::vx
