// The body of the thread "vx-force": runs the force loop, turns any way it
// ends into the final status, and clears `active` as its very last act.
#pragma once

#include <exception>
#include <memory>
#include <string>

#include "vx_force/loop/loop_services.hpp"
#include "vx_force/shared/vx_shared.hpp"

namespace tolvek::vx {

// The text a failure that escaped the loop carries, else "panic".
std::string failure_text(const std::exception_ptr& failure);

// Runs `vx_force_loop`; a failure escaping it ends the loop with "panic".
// Then lets go of the shared wheel reference, stores "off" (the loop stopped
// as asked) or "fault" (with the reason and message, the last published
// figures kept and output 0), logs the end and clears `active`.
void force_loop_thread(std::shared_ptr<VxShared> shared, const LoopServices& services);

}  // namespace tolvek::vx
