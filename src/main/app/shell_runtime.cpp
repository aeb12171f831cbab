#include "main/app/shell_runtime.hpp"

#include "base/panic.hpp"
#include "main/app/closing.hpp"
#include "main/app/core_process.hpp"
#include "main/app/force_loop_wiring.hpp"
#include "main/app/shell.hpp"
#include "main/inputs/wheel_buttons.hpp"
#include "main/overlays/shortcut_actions.hpp"
#include "platform/force_feedback_devices.hpp"
#include "platform/installer_launcher.hpp"
#include "platform/process_end.hpp"
#include "vx_force/control/vx_control.hpp"
#include "vx_force/shared/stop_vx_force.hpp"

namespace tolvek {

namespace {

// The shell as the updater sees it.
UpdaterContext updater_context_of(ShellContext& context) {
  return UpdaterContext{context.core,
                        context.clock,
                        context.update_flags,
                        context.stop_vx_force,
                        context.start_thread,
                        [&context] { start_core(context); },
                        [&context] { stop_core(context); }};
}

}  // namespace

ShellRuntime::ShellRuntime(std::unique_ptr<CoreLink> core) : core_(std::move(core)) {}

Result<Unit> ShellRuntime::setup(const AppHandle& app) {
  auto* windows = app->service<WebWindows>();
  auto* tray = app->service<Tray>();
  auto* shortcuts = app->service<GlobalShortcuts>();
  auto* children = app->service<ChildProcesses>();
  auto* monitors = app->service<Monitors>();
  if (!windows || !tray || !shortcuts || !children || !monitors) {
    return Failure{"the desktop services are missing"};
  }
  app_ = app;
  Shell& shell = app->state<Shell>();
  auto start_thread = [](std::function<void()> body) { spawn_thread(std::move(body)).detach(); };
  monitor_report_ = std::make_unique<MonitorReport>(*monitors, clock_, *core_);
  panels_ = std::make_unique<PanelWindows>(shell, *windows, *core_, *monitor_report_, start_thread);
  shortcut_actions_ = std::make_unique<ShortcutActions>(shell, *panels_, start_thread, *core_);
  // The forwarder must know which controllers the wheel code owns: without
  // the platform's list of them it does not run.
  SetupThreads threads;
  if (auto* force_feedback = app->service<ForceFeedbackDevices>()) {
    threads.wheel_buttons = [force_feedback, &core = *core_] { wheel_buttons_thread(*force_feedback, core); };
  }
  threads.vx_control = [&core = *core_, loop = force_loop_of(*app)] { vx::vx_control_thread(core, loop); };
  std::weak_ptr<App> weak = app;
  UpdaterPlatform updater_platform;
  if (auto* launcher = app->service<InstallerLauncher>()) {
    updater_platform.launcher = std::shared_ptr<InstallerLauncher>(app, launcher);
  }
  // Once the installer runs, the shell ends at once, past the framework's
  // exit_now: its closing sequence and exit handling would only stand in the
  // installer's way, and the hand-over has stopped the force loop and the
  // core already.
  updater_platform.exit_process = [](int code) { end_process_now(code); };
  updates_ = std::make_unique<SelfUpdate>(built_in_updater_config(), std::move(updater_platform));
  context_ = std::make_unique<ShellContext>(ShellContext{shell, *windows, *tray, *shortcuts, *children,
                                                         *core_, clock_, update_flags(), *updates_, *panels_,
                                                         [weak](int code) {
                                                           auto running = weak.lock();
                                                           if (running && !running->request_exit(code))
                                                             running->exit_now(code);
                                                         },
                                                         [] { vx::stop_vx_force(); }, start_thread});
  updater_context_ = std::make_unique<UpdaterContext>(updater_context_of(*context_));
  updates_->attach(*updater_context_);
  // Every window event comes here once: the main window's close request
  // closes the shell, the panel windows' events go to their own handler.
  windows->set_event_handler([this](const WindowEvent& event) {
    on_window_event(*context_, event);
    panels_->on_window_event(event);
  });
  shortcuts->set_handler([actions = shortcut_actions_.get()](const Shortcut& shortcut, ShortcutState state) {
    actions->on_global_shortcut(shortcut, state);
  });
  return setup_app(*context_, threads);
}

void ShellRuntime::on_run_event(const AppHandle& app, const RunEvent& event) {
  if (event.kind == RunEvent::Kind::stop_requested) {
    // Before the set-up there is nothing to close.
    if (!context_) {
      (void)app->request_exit(0);
    } else {
      on_stop_request(*context_);
    }
  } else if (context_ && event.kind == RunEvent::Kind::exit) {
    on_exit(*context_);
  }
}

ShellRuntime& shell_runtime() {
  static ShellRuntime* runtime = new ShellRuntime(std::make_unique<HttpCoreLink>());
  return *runtime;
}

}  // namespace tolvek
