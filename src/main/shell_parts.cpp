#include "main/shell_main.hpp"
#include "platform/plugins.hpp"

namespace tolvek {

ShellParts shell_parts() {
  ShellParts parts;
  parts.plugins.push_back(std::make_shared<ChildProcessPlugin>());
  parts.plugins.push_back(std::make_shared<UpdaterPlugin>());
  // The global-shortcut plugin, the set-up hook and the run-event handler
  // join here as they are built.
  parts.setup = [](const AppHandle&) -> Result<Unit> { return Unit{}; };
  parts.on_run_event = [](const AppHandle&, const RunEvent&) {};
  return parts;
}

}  // namespace tolvek
