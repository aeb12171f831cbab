// The one thing the watchdog may do to the wheel the force loop holds.
#pragma once

namespace tolvek::vx {

class WheelStopper {
 public:
  virtual ~WheelStopper() = default;
  // Stops every force effect on the device at once.
  virtual void stop_all_forces() noexcept = 0;
};

}  // namespace tolvek::vx
