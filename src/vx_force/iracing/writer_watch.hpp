// Notices a simulator that went away, and perhaps came back under the same
// names: on a system where a name outlives nobody's interest in it, a
// restarted simulator makes new objects while a reader still holds the old
// ones, which will never change again. Looking costs a few system calls, so
// it is done only when the reader has heard nothing new for a second (or the
// memory is refused), and at most once a second.
#pragma once

namespace tolvek::vx {

class WriterWatch {
 public:
  static constexpr double kQuietMs = 1000.0;
  static constexpr double kLookEveryMs = 1000.0;

  // The objects were opened, or showed something new.
  void heard(double now_ms) { heard_ms_ = now_ms; }

  // Whether to look whether the names still lead to the objects held now.
  bool time_to_look(double now_ms, bool refused) {
    if (!refused && now_ms - heard_ms_ < kQuietMs) return false;
    if (now_ms < next_look_ms_) return false;
    next_look_ms_ = now_ms + kLookEveryMs;
    return true;
  }

 private:
  double heard_ms_ = 0.0;
  double next_look_ms_ = 0.0;
};

}  // namespace tolvek::vx
