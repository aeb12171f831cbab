// Tells the core which monitors the machine has, whenever that changes.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/loop_clock.hpp"
#include "core_link/core_link.hpp"
#include "platform/monitors.hpp"

namespace tolvek {

// The body of POST /api/screens: {"monitors": [...]}, physical pixels.
std::string monitor_document(const std::vector<Monitor>& monitors);

// Looked at from the watch loop on every turn; looks at most every 2 s and
// posts only a document the core has not yet accepted.
class MonitorReport {
 public:
  static constexpr std::chrono::seconds kLookInterval{2};

  MonitorReport(Monitors& monitors, LoopClock& clock, CoreLink& core);

  void report_monitors();

 private:
  Monitors& monitors_;
  LoopClock& clock_;
  CoreLink& core_;
  std::optional<LoopClock::Instant> last_look_;
  std::string last_text_;
};

}  // namespace tolvek
