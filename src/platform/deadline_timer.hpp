// A sleep to an absolute time of the runtime's millisecond clock, for a loop
// that turns every millisecond.
#pragma once

#include <memory>

namespace tolvek {

class DeadlineTimer {
 public:
  // The longest single wait: a deadline further away is slept towards in
  // steps, so a clock jump can never hold a caller for long.
  static constexpr double kLongestWaitMs = 50.0;

  virtual ~DeadlineTimer() = default;
  // Sleeps until the clock of the system's performance counter reads
  // `deadline_ms` or kLongestWaitMs have passed. False, at once, when the
  // timer could not be armed: the caller then sleeps another way.
  virtual bool sleep_until(double deadline_ms) = 0;
};

// The back-end's high-resolution timer; null when the system has none, and
// the caller then sleeps plainly.
std::unique_ptr<DeadlineTimer> make_deadline_timer();

}  // namespace tolvek
