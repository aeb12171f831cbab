/*
 * Spells a shortcut as its set modifiers in a fixed order, Ctrl, Alt, Shift, Super, each followed
 * by a plus, then the key.
 */
#include "platform/global_shortcuts.hpp"

namespace tolvek {

std::string shortcut_name(const Shortcut& shortcut) {
  std::string name;
  if (shortcut.modifiers & kControl) name += "Ctrl+";
  if (shortcut.modifiers & kAlt) name += "Alt+";
  if (shortcut.modifiers & kShift) name += "Shift+";
  if (shortcut.modifiers & kSuper) name += "Super+";
  return name + shortcut.key;
}

}  // namespace tolvek
