#include "main/app/stop_vx_force.hpp"

namespace tolvek {

// No force loop runs in this build yet, so there is nothing to wait for.
void stop_vx_force() {}

}  // namespace tolvek
