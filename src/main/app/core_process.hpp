// The core's child process: started beside the shell, its output relayed to
// the log, killed when the shell ends.
#pragma once

#include "main/app/core_output_line.hpp"
#include "main/app/shell_context.hpp"
#include "platform/child_process.hpp"

namespace tolvek {

// Starts "binaries/tolvek-core --no-browser" and relays its output; a
// failure goes to the log and the start page.
void start_core(ShellContext& context);

// Logs each event until the stream ends.
void log_core_output(ChildEvents& events);

// Takes the recorded core out of the shell and kills it with every process it
// started; does not wait for it to end.
void stop_core(ShellContext& context);

}  // namespace tolvek
