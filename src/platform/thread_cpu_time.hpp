// CPU time spent by the calling thread, for measuring a loop's cost.
#pragma once

namespace tolvek {

// Milliseconds of CPU the calling thread has used; 0 when the system cannot tell.
double current_thread_cpu_ms() noexcept;

}  // namespace tolvek
