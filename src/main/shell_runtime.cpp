/*
 * Connects the running application to the shell. setup collects the platform services, then builds
 * the overlays and the shared ShellContext, installs the shortcut handler and starts the shell
 * through setup_app. on_run_event turns run events into window and exit handling once that context
 * exists.
 */
#include "main/shell_runtime.hpp"

#include "main/basic_overlays.hpp"
#include "main/closing.hpp"
#include "main/core_request.hpp"
#include "main/panic.hpp"
#include "main/shell.hpp"
#include "main/stop_vx_force.hpp"

namespace tolvek {

ShellRuntime::ShellRuntime(std::string core_base_url)
    : core_base_url_(std::move(core_base_url)), core_(std::make_unique<HttpCoreLink>(core_base_url_)) {}

Result<Unit> ShellRuntime::setup(const AppHandle& app) {
  auto* windows = app->service<WebWindows>();
  auto* tray = app->service<Tray>();
  auto* shortcuts = app->service<GlobalShortcuts>();
  auto* children = app->service<ChildProcesses>();
  // All four services are required; if any one is missing, setup fails before anything is stored.
  if (!windows || !tray || !shortcuts || !children) return Failure{"the desktop services are missing"};
  app_ = app;
  Shell& shell = app->state<Shell>();
  overlays_ = std::make_unique<BasicOverlays>(shell, *core_);
  std::weak_ptr<App> weak = app;
  context_ = std::make_unique<ShellContext>(ShellContext{
      shell, *windows, *tray, *shortcuts, *children, *core_, clock_, update_flags(), updates_, *overlays_,
      [weak](int code) {
        // The callback holds the application weakly and does nothing once it is gone; if the loop
        // refuses the exit request, it ends the process at once.
        auto running = weak.lock();
        if (running && !running->request_exit(code)) running->exit_now(code);
      },
      stop_vx_force, [](std::function<void()> body) { spawn_thread(std::move(body)).detach(); }});
  // shortcut_actions is read at each press, so it can be assigned after setup; until it is,
  // presses do nothing.
  shortcuts->set_handler([this](const Shortcut& shortcut, ShortcutState state) {
    if (shortcut_actions) shortcut_actions(*context_, shortcut, state);
  });
  if (auto error = setup_app(*context_, threads)) return Failure{*error};
  return Unit{};
}

void ShellRuntime::on_run_event(const AppHandle&, const RunEvent& event) {
  // Events that arrive before setup has built the context are ignored.
  if (!context_) return;
  if (event.kind == RunEvent::Kind::window_close_requested) {
    // The close request becomes a window event that carries prevent_close, so the window handler
    // can veto it.
    WindowEvent close;
    close.label = event.window_label;
    close.kind = WindowEvent::Kind::close_requested;
    close.prevent_close = event.prevent_close;
    on_window_event(*context_, close);
  } else if (event.kind == RunEvent::Kind::exit) {
    on_exit(*context_);
  }
}

ShellRuntime& shell_runtime() {
  static ShellRuntime* runtime = new ShellRuntime(std::string(CORE_BASE_URL));
  return *runtime;
}

}  // namespace tolvek
