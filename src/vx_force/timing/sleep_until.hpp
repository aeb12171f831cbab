// The force loop's timed sleep to an absolute time of its clock.
#pragma once

#include "platform/deadline_timer.hpp"
#include "vx_force/timing/force_clock.hpp"

namespace tolvek::vx {

// Sleeps until `deadline_ms` on the high-resolution timer when there is one
// and it can be armed, otherwise with a plain sleep; never longer than 50 ms
// in one call, and never by spinning.
void sleep_until(ForceClock& clock, DeadlineTimer* timer, double deadline_ms);

}  // namespace tolvek::vx
