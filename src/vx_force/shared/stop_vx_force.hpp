// How the rest of the shell stops the force loop: before the process ends
// and before an installer runs.
#pragma once

#include <chrono>

#include "base/loop_clock.hpp"
#include "vx_force/shared/vx_shared.hpp"

namespace tolvek::vx {

inline constexpr std::chrono::milliseconds kStopPoll{5};
inline constexpr std::chrono::milliseconds kStopWaitLimit{300};

// Sets the stop request, which nothing withdraws, then waits while a loop is
// active: polls every 5 ms and gives up once 300 ms have passed.
void stop_vx_force(VxShared& shared, LoopClock& clock);

// The same on the process's record and the real clock.
void stop_vx_force();

}  // namespace tolvek::vx
