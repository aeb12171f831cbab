// The shell's side of the running application: builds the shell's context
// from the application's services and answers its set-up and run events.
#pragma once

#include <memory>

#include "main/core_link.hpp"
#include "main/loop_clock.hpp"
#include "main/monitor_report.hpp"
#include "main/overlay_hooks.hpp"
#include "main/panel_windows.hpp"
#include "main/setup_app.hpp"
#include "main/shell_context.hpp"
#include "main/update_hooks.hpp"
#include "platform/application.hpp"

namespace tolvek {

class ShellRuntime {
 public:
  explicit ShellRuntime(std::string core_base_url);

  // The set-up hook.
  Result<Unit> setup(const AppHandle& app);
  // The run-event handler.
  void on_run_event(const AppHandle& app, const RunEvent& event);

  // The threads started before the start-up thread.
  SetupThreads threads;
  // What a press or release of a registered shortcut does.
  std::function<void(ShellContext&, const Shortcut&, ShortcutState)> shortcut_actions;

 private:
  std::string core_base_url_;
  SteadyLoopClock clock_;
  std::unique_ptr<CoreLink> core_;
  NoUpdates updates_;
  std::unique_ptr<MonitorReport> monitor_report_;
  std::unique_ptr<PanelWindows> panels_;
  // Kept for the life of the process: detached threads use the application.
  AppHandle app_;
  std::unique_ptr<ShellContext> context_;
};

// The process's one runtime. It is never destroyed, because the shell's
// detached threads use it until the process ends.
ShellRuntime& shell_runtime();

}  // namespace tolvek
