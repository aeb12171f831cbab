#include "platform/platform_factory.hpp"
#include "platform/shared_memory.hpp"
#include "platform/windows/tool_windows.hpp"
#include "platform/windows/installer_launcher.hpp"
#include "platform/windows/windows_child_processes.hpp"

namespace tolvek {

void provide_system_services(App& app) {
  // Each service the Windows system offers is provided here as it is built.
  app.provide<SharedObjects>(make_shared_objects());
  app.provide<HiddenWindows>(std::make_shared<ToolWindows>());
  app.provide<ChildProcesses>(std::make_shared<WindowsChildProcesses>());
  app.provide<InstallerLauncher>(std::make_shared<WindowsInstallerLauncher>());
}

}  // namespace tolvek
