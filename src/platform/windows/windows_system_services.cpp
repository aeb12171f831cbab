#include "platform/platform_factory.hpp"
#include "platform/windows/installer_launcher.hpp"
#include "platform/windows/windows_child_processes.hpp"

namespace tolvek {

void provide_system_services(App& app) {
  // Each service the Windows system offers is provided here as it is built.
  app.provide<ChildProcesses>(std::make_shared<WindowsChildProcesses>());
  app.provide<InstallerLauncher>(std::make_shared<WindowsInstallerLauncher>());
}

}  // namespace tolvek
