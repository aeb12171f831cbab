// What the two global shortcuts do: F6 steps the overlays through shown,
// placing and hidden; Ctrl+Shift+R asks the core for the next rival.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "main/core_request.hpp"
#include "main/shell.hpp"
#include "platform/global_shortcuts.hpp"

namespace tolvek {

class PanelWindows;

// POST /api/live {"next": true}; a failure is logged as "next rival: {}".
void next_rival_thread(std::string_view base_url = CORE_BASE_URL);

class ShortcutActions {
 public:
  using ThreadStarter = std::function<void(std::function<void()>)>;

  ShortcutActions(Shell& shell, PanelWindows& overlays, ThreadStarter start_thread,
                  std::string core_base_url = std::string(CORE_BASE_URL));

  // Called for every press and release of a registered shortcut, on the
  // event-loop thread; never blocks on the core.
  void on_global_shortcut(const Shortcut& shortcut, ShortcutState state);

 private:
  Shell& shell_;
  PanelWindows& overlays_;
  ThreadStarter start_thread_;
  std::string core_base_url_;
};

}  // namespace tolvek
