// The process entry's logic: the log, the panic hook, the application.
#pragma once

#include <functional>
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
  // Where the system's stop requests come from: it calls the action it is
  // given once per request, from any thread. Empty: none are taken.
  std::function<void(std::function<void()>)> take_stop_requests;
};

// The product's own parts.
ShellParts shell_parts();

// Makes the platform; the desktop back-end starts (opens its display) here.
using PlatformMaker = std::function<std::unique_ptr<AppPlatform>()>;

// The exit code of a shell that found another one running.
inline constexpr int kAlreadyRunningExitCode = 2;

// Takes the lock that keeps a second shell out (one that finds it taken says
// "Tolvek is already running" on the error stream and returns
// kAlreadyRunningExitCode, the log untouched), empties the log and writes its
// first line, takes the system's stop requests, installs the panic hook, and
// only then makes the platform, builds the application with a fresh `Shell`
// and runs its event loop. A stop request that comes before the loop runs is
// kept and delivered once it does. Returns the process's exit code: 1 when
// the application cannot be built. The lock is let go on return.
int main(const PlatformMaker& make_platform, const ShellParts& parts);

}  // namespace tolvek
