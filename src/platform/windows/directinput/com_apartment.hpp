// COM on the threads that use DirectInput.
#pragma once

namespace tolvek {

// Joins the calling thread to the multithreaded apartment once, for the rest
// of the thread's life. The wheel's device is used from two threads (the force
// loop writes, the watchdog stops every force), which only the multithreaded
// apartment allows without marshalling. A thread already in a single-threaded
// apartment stays there: DirectInput serves it as well.
void join_com_for_this_thread() noexcept;

}  // namespace tolvek
