/*
 * Runs the shell's set-up: opens the main window, registers the F6 and Ctrl+Shift+R shortcuts,
 * builds the tray, starts the core and then the threads. It also routes tray events to showing the
 * window or closing the shell. Only a failure to open the window stops set-up; shortcut and tray
 * failures are logged and set-up goes on.
 */
#include "main/app/setup_app.hpp"

#include "base/log.hpp"
#include "main/app/browser_arguments.hpp"
#include "main/app/closing.hpp"
#include "main/app/core_process.hpp"
#include "main/app/start_page.hpp"
#include "main/app/startup_thread.hpp"

namespace tolvek {
namespace {

// Stops at the first failure; the shell then runs without a tray. A tray
// that nothing shows yet is kept, for a desktop whose tray starts later, and
// the log says so once.
Result<Unit> build_tray(ShellContext& context) {
  auto open = context.tray.make_item("open", "Open Tolvek");
  if (!open) return Failure{open.error()};
  auto quit = context.tray.make_item("quit", "Close Tolvek");
  if (!quit) return Failure{quit.error()};
  if (auto made = context.tray.make_menu({open.value(), quit.value()}); !made) return made;
  TrayOptions options;
  options.id = "tolvek";
  options.tooltip = "Tolvek";
  options.with_default_icon = context.tray.has_default_icon();
  options.menu_on_left_click = false;
  // Both handlers capture the context by reference, so it has to outlive the tray.
  auto built = context.tray.build(
      options, [&context](const std::string& id) { on_tray_menu_event(context, id); },
      [&context](const TrayIconEvent& event) { on_tray_icon_event(context, event); });
  if (!built) return built;
  // The items are stored only after the icon is built, so a failed build stores none.
  context.shell.tray_items.lock()->emplace(open.value(), quit.value());
  // A tray that is not shown yet fails here, after its items have been stored.
  return context.tray.shown();
}

}  // namespace

WindowOptions main_window_options() {
  WindowOptions options;
  options.label = "main";
  options.url = kEmbeddedStartPage;
  options.title = "Tolvek";
  options.inner_size = LogicalSize{1100, 860};
  options.min_inner_size = LogicalSize{420, 400};
  options.drag_drop = false;
  options.browser_arguments = kBrowserArguments;
  return options;
}

Result<Unit> setup_app(ShellContext& context, const SetupThreads& threads) {
  // Nothing else is set up when the window cannot be built.
  auto main = context.windows.build(main_window_options());
  if (!main) return Failure{main.error()};
  if (auto done = context.shortcuts.register_shortcut({0, "F6"}); !done)
    log_line("F6 not available: " + done.error());
  if (auto done = context.shortcuts.register_shortcut({kControl | kShift, "R"}); !done) {
    log_line("Ctrl+Shift+R not available: " + done.error());
  }
  if (auto done = build_tray(context); !done) log_line("tray icon not available: " + done.error());
  start_core(context);
  if (threads.wheel_buttons) context.start_thread(threads.wheel_buttons);
  if (threads.vx_control) context.start_thread(threads.vx_control);
  // The start-up thread starts last, after the core has been asked to start and the other threads
  // are running.
  context.start_thread([&context] { startup_thread(context); });
  return Unit{};
}

void on_tray_menu_event(ShellContext& context, const std::string& item_id) {
  if (item_id == "open") {
    show_main_window(context);
  } else if (item_id == "quit") {
    start_closing(context);
  }
}

void on_tray_icon_event(ShellContext& context, const TrayIconEvent& event) {
  // Only the release of a left click opens the window, because the menu was set not to open on a
  // left click.
  if (event.kind == TrayIconEvent::Kind::click && event.button == TrayIconEvent::Button::left &&
      event.state == TrayIconEvent::State::up) {
    show_main_window(context);
  }
}

}  // namespace tolvek
