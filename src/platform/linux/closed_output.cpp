#include "platform/closed_output.hpp"

#include <signal.h>

namespace tolvek {

// The default action of the broken-pipe signal ends the program; ignored,
// the write fails with EPIPE instead.
void keep_running_when_output_closes() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace tolvek
