/*
 * Raises the shared stop latch, then polls active until the loop thread finishes or the wait limit
 * passes, returning quietly either way.
 */
#include "vx_force/shared/stop_vx_force.hpp"

namespace tolvek::vx {

void stop_vx_force(VxShared& shared, LoopClock& clock) {
  shared.stop.exchange(true);
  const auto start = clock.now();
  while (shared.active.load()) {
    if (clock.now() - start >= kStopWaitLimit) return;
    clock.sleep_for(kStopPoll);
  }
}

void stop_vx_force() {
  SteadyLoopClock clock;
  stop_vx_force(*vx_shared_init(), clock);
}

}  // namespace tolvek::vx
