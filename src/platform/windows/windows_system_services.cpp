/*
 * Registers the Windows implementations of the platform services with the app: shared memory
 * objects, hidden tool windows, child processes, the installer launcher, and DirectInput
 * force-feedback devices and wheels.
 */
#include "platform/platform_factory.hpp"
#include "platform/shared_memory.hpp"
#include "platform/windows/directinput/direct_input_force_feedback_devices.hpp"
#include "platform/windows/directinput/direct_input_wheels.hpp"
#include "platform/windows/installer_launcher.hpp"
#include "platform/windows/tool_windows.hpp"
#include "platform/windows/windows_child_processes.hpp"

namespace tolvek {

void provide_system_services(App& app) {
  // make_shared_objects hands back a unique_ptr, which provide takes as readily as the shared_ptrs
  // below.
  app.provide<SharedObjects>(make_shared_objects());
  app.provide<HiddenWindows>(std::make_shared<ToolWindows>());
  app.provide<ChildProcesses>(std::make_shared<WindowsChildProcesses>());
  app.provide<InstallerLauncher>(std::make_shared<WindowsInstallerLauncher>());
  app.provide<ForceFeedbackDevices>(std::make_shared<DirectInputForceFeedbackDevices>());
  app.provide<FfbInputSystem>(std::make_shared<DirectInputWheels>());
}

}  // namespace tolvek
