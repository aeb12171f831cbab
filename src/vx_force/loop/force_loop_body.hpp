// The body the control thread starts on the thread "vx-force": the force
// loop on the given platform services with the system's tuning and detached
// companion threads.
#pragma once

#include "vx_force/force_services.hpp"
#include "vx_force/loop/force_loop_starter.hpp"

namespace tolvek::vx {

ForceLoopBody force_loop_body(ForceServices force);

}  // namespace tolvek::vx
