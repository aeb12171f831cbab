/*
 * Turns presses of the two global shortcuts into overlay state changes on PanelWindows, or into a
 * next-rival post; releases are ignored.
 */
#include "main/overlays/shortcut_actions.hpp"

#include <utility>

#include "base/log.hpp"
#include "main/overlays/panel_windows.hpp"

namespace tolvek {

void next_rival_thread(CoreLink& core) {
  if (const auto posted = core.post_next_rival(); !posted.ok()) {
    log_line("next rival: " + posted.error());
  }
}

ShortcutActions::ShortcutActions(Shell& shell, PanelWindows& overlays, ThreadStarter start_thread,
                                 CoreLink& core)
    : shell_(shell), overlays_(overlays), start_thread_(std::move(start_thread)), core_(core) {}

void ShortcutActions::on_global_shortcut(const Shortcut& shortcut, ShortcutState state) {
  if (state != ShortcutState::pressed) {
    return;
  }
  // Modifier sets must match exactly: Shift+F6 or Ctrl+Alt+Shift+R are not ours.
  if (shortcut.key == "F6" && shortcut.modifiers == 0) {
    // Hidden goes to shown, placing goes to hidden, and shown goes to placing.
    if (shell_.overlays_hidden.load()) {
      overlays_.show_overlays();
    } else if (shell_.placing.load()) {
      overlays_.hide_overlays();
    } else {
      overlays_.switch_placing_on();
    }
  } else if (shortcut.key == "R" && shortcut.modifiers == (kControl | kShift)) {
    // The post runs on a started thread, so the event loop never waits for the core; core is
    // captured by reference and must outlive that thread.
    start_thread_([&core = core_] { next_rival_thread(core); });
  }
}

}  // namespace tolvek
