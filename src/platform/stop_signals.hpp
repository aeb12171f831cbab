// Requests from the system to end the program (Ctrl+C, a service stop, the
// terminal closing).
#pragma once

#include <functional>

namespace tolvek {

// Runs `action` on a thread of its own each time the system asks the
// program to stop. Call it once per process, before libraries that handle
// these signals themselves are started.
void on_stop_request(std::function<void()> action);

}  // namespace tolvek
