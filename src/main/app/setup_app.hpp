// The set-up hook: main window, shortcuts, tray, core and the long-lived
// threads, in that order.
#pragma once

#include <functional>
#include <string>

#include "main/app/shell_context.hpp"
#include "platform/tray.hpp"

namespace tolvek {

// The threads started before the start-up thread, in order: the wheel-button
// thread, then the force-feedback control thread. Either may be empty.
struct SetupThreads {
  std::function<void()> wheel_buttons;
  std::function<void()> vx_control;
};

WindowOptions main_window_options();

// Fails with the error that kept the main window from opening, in which case
// nothing else was set up.
Result<Unit> setup_app(ShellContext& context, const SetupThreads& threads);

void on_tray_menu_event(ShellContext& context, const std::string& item_id);
void on_tray_icon_event(ShellContext& context, const TrayIconEvent& event);

}  // namespace tolvek
