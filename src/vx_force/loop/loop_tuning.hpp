// What the force loop asks of the system so it can turn every millisecond:
// a fine system timer, timer resolution kept in the background, and
// real-time scheduling (or at least a raised priority). Every request may be
// refused; the loop then turns as well as the system lets it.
#pragma once

#include <memory>

namespace tolvek::vx {

class LoopTuning {
 public:
  virtual ~LoopTuning() = default;
  // Asks for a 1 ms system timer period; true when granted, and the period
  // must then be given back with `end_timer_period`.
  virtual bool begin_timer_period() = 0;
  virtual void end_timer_period() = 0;
  // Keeps the timer request honoured while the program is in the background.
  virtual void keep_timer_resolution_in_background() = 0;
  // Real-time scheduling for the calling thread; true when granted, and it
  // must then be reverted with `revert_realtime_scheduling`.
  virtual bool use_realtime_scheduling() = 0;
  virtual void revert_realtime_scheduling() = 0;
  // The fallback when real-time scheduling is refused.
  virtual void raise_thread_priority() = 0;
};

// The system's own tuning, through the platform's thread services.
std::shared_ptr<LoopTuning> system_loop_tuning();

}  // namespace tolvek::vx
