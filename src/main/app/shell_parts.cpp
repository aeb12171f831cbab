#include "main/app/shell_main.hpp"
#include "main/app/shell_runtime.hpp"
#include "platform/plugins.hpp"
#include "platform/stop_signals.hpp"

namespace tolvek {

ShellParts shell_parts() {
  ShellParts parts;
  parts.plugins.push_back(std::make_shared<ChildProcessPlugin>());
  parts.plugins.push_back(std::make_shared<UpdaterPlugin>());
  // The global-shortcut handler is installed by the set-up hook, just before
  // the shortcuts are registered, so every registered shortcut reaches it.
  parts.setup = [](const AppHandle& app) { return shell_runtime().setup(app); };
  parts.on_run_event = [](const AppHandle& app, const RunEvent& event) {
    shell_runtime().on_run_event(app, event);
  };
  // A stop request closes the shell as the tray's "quit" does.
  parts.take_stop_requests = [](std::function<void()> action) { on_stop_request(std::move(action)); };
  return parts;
}

}  // namespace tolvek
