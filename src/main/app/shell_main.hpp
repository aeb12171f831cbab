// The process entry's logic: the log, the panic hook, the application.
#pragma once

#include <memory>
#include <vector>

#include "platform/application.hpp"

namespace tolvek {

// What the shell hands to the framework.
struct ShellParts {
  // In the order they are added: child processes, updater. The global
  // shortcuts need no plugin: the set-up hook installs their handler.
  std::vector<std::shared_ptr<Plugin>> plugins;
  SetupHook setup;
  RunEventHandler on_run_event;
};

// The product's own parts.
ShellParts shell_parts();

// Empties the log, writes its first line, installs the panic hook, builds
// the application with a fresh `Shell` and runs its event loop. Returns the
// process's exit code: 1 when the application cannot be built.
int main(AppPlatform& platform, const ShellParts& parts);

}  // namespace tolvek
