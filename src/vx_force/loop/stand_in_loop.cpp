#include "vx_force/loop/stand_in_loop.hpp"

#include "vx_force/shared/now_ms.hpp"

namespace tolvek::vx {

namespace {

VxStatus measuring_status(const VxShared& shared) {
  VxStatus status;
  status.state = loop_state_label(LoopState::measuring);
  status.mode = shared.mode.load();
  status.cap = static_cast<double>(shared.cap_milli.load()) / 1000.0;
  status.tick_ms = kDefaultTickMs;
  return status;
}

// The loop's last acts, whichever way it ends.
class LoopEnd {
 public:
  explicit LoopEnd(VxShared& shared) : shared_(shared) {}
  ~LoopEnd() {
    shared_.wheel_held = false;
    *shared_.status.lock() = off_status();
    // active is cleared after the off status is stored, so whoever waits on it finds that status
    // already in place.
    shared_.active = false;
  }
  LoopEnd(const LoopEnd&) = delete;
  LoopEnd& operator=(const LoopEnd&) = delete;

 private:
  VxShared& shared_;
};

}  // namespace

void stand_in_force_loop(const std::shared_ptr<VxShared>& shared, LoopClock& clock) {
  LoopEnd end(*shared);
  // Starting one publish period back makes the first turn publish at once.
  auto last_publication = clock.now() - kStandInPublish;
  while (shared->run.load() && !shared->stop.load()) {
    shared->heartbeat_us = heartbeat_us_of(now_ms());
    if (clock.now() - last_publication >= kStandInPublish) {
      last_publication = clock.now();
      auto status = measuring_status(*shared);
      *shared->status.lock() = std::move(status);
    }
    clock.sleep_for(kStandInTurn);
  }
}

}  // namespace tolvek::vx
