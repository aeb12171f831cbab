#include "platform/process_end.hpp"

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace tolvek {

void end_process_now(int code) noexcept {
  // The output streams only: flushing every stream would wait for the lock
  // of the input, which a thread reading it holds while it waits for a line.
  std::fflush(stdout);
  std::fflush(stderr);
#if defined(__SANITIZE_ADDRESS__)
  // The leak check normally runs on the way out that is skipped here.
  __lsan_do_leak_check();
#endif
  std::_Exit(code);
}

}  // namespace tolvek
