/*
 * Handles presses of the two global shortcuts: F6 steps the overlays through their states, and
 * Ctrl+Shift+R sends the next-rival request with core_post to the base address the object stores.
 */
#include "main/shortcut_actions.hpp"

#include <utility>

#include "main/log.hpp"
#include "main/panel_windows.hpp"

namespace tolvek {

void next_rival_thread(std::string_view base_url) {
  // A failure is only logged, and the request is not retried.
  if (const auto posted = core_post(routes::live, {{"next", true}}, base_url); !posted.ok()) {
    log_line("next rival: " + posted.error());
  }
}

ShortcutActions::ShortcutActions(Shell& shell, PanelWindows& overlays, ThreadStarter start_thread,
                                 std::string core_base_url)
    : shell_(shell),
      overlays_(overlays),
      start_thread_(std::move(start_thread)),
      core_base_url_(std::move(core_base_url)) {}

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
    // The base address is copied into the task, so the started thread does not depend on this
    // object; next_rival_thread reads it as a view of that copy.
    start_thread_([base_url = core_base_url_] { next_rival_thread(base_url); });
  }
}

}  // namespace tolvek
