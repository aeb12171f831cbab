#include "vx_force/timing/sleep_until.hpp"

#include <algorithm>

namespace tolvek::vx {

void sleep_until(ForceClock& clock, DeadlineTimer* timer, double deadline_ms) {
  const double remaining = deadline_ms - clock.now_ms();
  if (!(remaining > 0.0)) return;
  if (timer != nullptr && timer->sleep_until(deadline_ms)) return;
  // A timer that cannot be armed must not turn the loop into a spin.
  clock.sleep_ms(std::min(remaining, DeadlineTimer::kLongestWaitMs));
}

}  // namespace tolvek::vx
