#include "platform/process_end.hpp"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace tolvek {

void end_process_now(int code) noexcept {
  // The output streams only: flushing every stream would wait for the lock
  // of the input, which a thread reading it holds while it waits for a line.
  std::fflush(stdout);
  std::fflush(stderr);
  // Not ExitProcess, where the C runtime's exit and _Exit end: it stops the
  // other threads wherever they are, perhaps holding the heap's or the
  // loader's lock, and then has every library clean up, which can wait for
  // such a lock forever.
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(code));
  std::_Exit(code);
}

}  // namespace tolvek
