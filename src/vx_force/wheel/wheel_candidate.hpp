// The force-feedback controllers that may be the wheel, in the order they
// are tried.
#pragma once

#include <string>
#include <vector>

#include "platform/force_feedback_wheel.hpp"

namespace tolvek::vx {

inline constexpr std::size_t kWheelNameChars = 260;

struct WheelCandidate {
  std::string name;      // UTF-8, invalid sequences replaced, at most 260 characters
  std::string instance;  // the input layer's identity of the attachment
  bool is_driving = false;
};

// Appends one listed controller as a candidate.
void enum_ffb_devices(const FfbControllerInfo& controller, std::vector<WheelCandidate>& candidates);

// Driving devices first; otherwise the order they were listed in.
void order_candidates(std::vector<WheelCandidate>& candidates);

}  // namespace tolvek::vx
