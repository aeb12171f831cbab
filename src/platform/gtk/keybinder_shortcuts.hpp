// System-wide shortcuts on X11: keybinder grabs the keys on the root window
// (with every combination of the lock keys, so NumLock or CapsLock do not
// get in the way) and reports presses; the release of a pressed shortcut's
// key is read from the same root window.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/global_shortcuts.hpp"
#include "platform/gtk/desktop_trace.hpp"
#include "platform/gtk/gtk_app.hpp"

namespace tolvek {

// "<Ctrl><Shift>R" for keybinder, from {Control|Shift, "R"}.
std::string keybinder_accelerator(const Shortcut& shortcut);

class KeybinderShortcuts final : public GlobalShortcuts {
 public:
  // On the loop thread, after GTK has started.
  KeybinderShortcuts(GtkApp& app, DesktopTrace trace);
  ~KeybinderShortcuts() override;

  void set_handler(Handler handler) override;
  Result<Unit> register_shortcut(const Shortcut& shortcut) override;

 private:
  struct Binding {
    KeybinderShortcuts* owner = nullptr;
    Shortcut shortcut;
    std::string accelerator;
    unsigned keycode = 0;
    bool held = false;
  };
  friend struct RootWindowKeys;
  static void on_press(const char* accelerator, void* binding);
  void released(unsigned keycode);
  void deliver(const Shortcut& shortcut, ShortcutState state);

  GtkApp& app_;
  const DesktopTrace trace_;
  // Loop thread only.
  std::vector<std::unique_ptr<Binding>> bindings_;
  Handler handler_;
  bool watching_releases_ = false;
};

}  // namespace tolvek
