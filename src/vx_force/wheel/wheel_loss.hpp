// The wheel-loss rule: a failed write lets the wheel go; the loop retakes it
// after 2 s, and ends at the fourth counted loss or stall within 60 s.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

#include "vx_force/shared/vx_shared.hpp"
#include "vx_force/wheel/ffb_device.hpp"

namespace tolvek::vx {

// Times of recent stalls and counted wheel losses.
class EventTimes {
 public:
  static constexpr double kWindowMs = 60000.0;
  // The fourth event within the window ends the loop.
  static constexpr std::size_t kEventsBeforeEnd = 3;

  // Forgets events not younger than the window, adds `now_ms`, and returns
  // how many were held before it.
  std::size_t add(double now_ms);
  std::size_t size() const { return times_.size(); }

 private:
  std::deque<double> times_;
};

// A preview near the loss: its wheel trouble does not count.
struct PreviewNearby {
  bool begun_and_present = false;           // a preview is playing and has begun
  std::optional<double> last_begun_end_ms;  // when the last begun preview ended
};

inline constexpr double kPreviewGraceMs = 3000.0;

struct WheelLoss {
  bool ends_loop = false;  // end with wheel_lost and `message`
  bool counted = false;
  std::string message;
  double next_take_ms = 0.0;  // when the loop goes on
};

// Lets the wheel go (`release_wheel`) after a failed write with `message`
// and applies the rule; when the loop goes on, logs "ZU Viziz: wheel lost
// ({}); taking it again". The loop keeps wheel_lost with the message as its
// waiting reason.
WheelLoss on_wheel_lost(VxShared& shared, std::optional<FfbDevice>& wheel, EventTimes& events, double now_ms,
                        const PreviewNearby& preview, std::string message);

}  // namespace tolvek::vx
