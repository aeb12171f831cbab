/*
 * Registers the Linux implementation of each platform service with the app: child processes, sysfs
 * force-feedback devices, the installer launcher, POSIX shared objects and evdev wheels.
 */
#include "platform/linux/evdev_wheels.hpp"
#include "platform/linux/installer_launcher.hpp"
#include "platform/linux/linux_child_processes.hpp"
#include "platform/linux/sysfs_force_feedback_devices.hpp"
#include "platform/platform_factory.hpp"
#include "platform/shared_memory.hpp"

namespace tolvek {

void provide_system_services(App& app) {
  app.provide<ChildProcesses>(std::make_shared<LinuxChildProcesses>());
  app.provide<ForceFeedbackDevices>(std::make_shared<SysfsForceFeedbackDevices>());
  app.provide<InstallerLauncher>(std::make_shared<LinuxInstallerLauncher>());
  app.provide<SharedObjects>(make_shared_objects());
  app.provide<FfbInputSystem>(std::make_shared<EvdevWheels>());
}

}  // namespace tolvek
