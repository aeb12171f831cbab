// What the two global shortcuts do: F6 steps the overlays through shown,
// placing and hidden; Ctrl+Shift+R asks the core for the next rival.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/panic.hpp"
#include "core_link/core_link.hpp"
#include "main/app/shell.hpp"
#include "platform/global_shortcuts.hpp"

namespace tolvek {

class PanelWindows;

// POST /api/live {"next": true}; a failure is logged as "next rival: {}".
void next_rival_thread(CoreLink& core);

class ShortcutActions {
 public:
  ShortcutActions(Shell& shell, PanelWindows& overlays, ThreadStarter start_thread, CoreLink& core);

  // Called for every press and release of a registered shortcut, on the
  // event-loop thread; never blocks on the core.
  void on_global_shortcut(const Shortcut& shortcut, ShortcutState state);

 private:
  Shell& shell_;
  PanelWindows& overlays_;
  ThreadStarter start_thread_;
  CoreLink& core_;
};

}  // namespace tolvek
