// The force loop on the application's platform services.
#pragma once

#include "platform/application.hpp"
#include "vx_force/loop/force_loop_starter.hpp"

namespace tolvek {

// The real force loop's body, sharing the application's simulator link,
// input system and hidden windows: the loop and its companion threads keep
// them alive, so a loop that has not yet stopped when the application ends
// never reaches a destroyed service. Empty without one of them, and the
// control thread then starts the stand-in loop.
vx::ForceLoopBody force_loop_of(const App& app);

}  // namespace tolvek
