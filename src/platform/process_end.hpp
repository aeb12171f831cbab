// The end of the process, once its own exit handling is done.
#pragma once

namespace tolvek {

// Ends the process with the code at once, from any thread. What the standard
// output and error streams hold is written out first; then nothing more runs: no static
// destructors, no libraries' clean-up, no wait for the threads still at work,
// any of which could otherwise wait for a lock such a thread holds, forever.
[[noreturn]] void end_process_now(int code) noexcept;

}  // namespace tolvek
