// The shell's side of the running application: builds the shell's context
// from the application's services and answers its set-up and run events.
#pragma once

#include <memory>

#include "base/loop_clock.hpp"
#include "core_link/core_link.hpp"
#include "main/app/setup_app.hpp"
#include "main/app/shell_context.hpp"
#include "main/overlays/monitor_report.hpp"
#include "main/overlays/overlay_hooks.hpp"
#include "main/overlays/panel_windows.hpp"
#include "main/overlays/shortcut_actions.hpp"
#include "platform/application.hpp"
#include "updater/cycle/self_update.hpp"
#include "updater/cycle/update_hooks.hpp"

namespace tolvek {

class ShellRuntime {
 public:
  explicit ShellRuntime(std::unique_ptr<CoreLink> core);

  // The set-up hook.
  Result<Unit> setup(const AppHandle& app);
  // The run-event handler.
  void on_run_event(const AppHandle& app, const RunEvent& event);

 private:
  SteadyLoopClock clock_;
  std::unique_ptr<CoreLink> core_;
  std::unique_ptr<SelfUpdate> updates_;
  std::unique_ptr<MonitorReport> monitor_report_;
  std::unique_ptr<PanelWindows> panels_;
  std::unique_ptr<ShortcutActions> shortcut_actions_;
  // Kept for the life of the process: detached threads use the application.
  AppHandle app_;
  std::unique_ptr<ShellContext> context_;
  std::unique_ptr<UpdaterContext> updater_context_;
};

// The process's one runtime. It is never destroyed, because the shell's
// detached threads use it until the process ends.
ShellRuntime& shell_runtime();

}  // namespace tolvek
