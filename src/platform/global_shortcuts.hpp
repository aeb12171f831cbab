// System-wide keyboard shortcuts.
#pragma once

#include <functional>
#include <string>

#include "platform/web_windows.hpp"

namespace tolvek {

enum Modifier : unsigned { kControl = 1, kShift = 2, kAlt = 4, kSuper = 8 };

struct Shortcut {
  unsigned modifiers = 0;
  // "F6", "R" and the like.
  std::string key;

  friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

// "Ctrl+Shift+R", "F6".
std::string shortcut_name(const Shortcut& shortcut);

enum class ShortcutState { pressed, released };

class GlobalShortcuts {
 public:
  using Handler = std::function<void(const Shortcut&, ShortcutState)>;

  virtual ~GlobalShortcuts() = default;
  // The handler of every registered shortcut; runs on the event-loop thread.
  virtual void set_handler(Handler handler) = 0;
  // Fails when another program holds the shortcut.
  virtual Result<Unit> register_shortcut(const Shortcut& shortcut) = 0;
};

}  // namespace tolvek
