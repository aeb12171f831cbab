// Stops the force-feedback loop before the process ends or an installer runs.
#pragma once

namespace tolvek {

// Raises the loop's stop request and waits while it is active, at most 300 ms.
void stop_vx_force();

}  // namespace tolvek
