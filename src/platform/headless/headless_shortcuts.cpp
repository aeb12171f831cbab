/*
 * Journals shortcut registrations and forwards injected key events only for shortcuts registered
 * earlier.
 */
#include "platform/headless/headless_shortcuts.hpp"

#include <algorithm>

namespace tolvek {

void HeadlessShortcuts::set_handler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

Result<Unit> HeadlessShortcuts::register_shortcut(const Shortcut& shortcut) {
  // On a journal failure the shortcut is not added; registering the same shortcut twice adds it
  // twice.
  if (auto done = journal_.record("shortcut register " + shortcut_name(shortcut)); !done) return done;
  std::lock_guard lock(mutex_);
  registered_.push_back(shortcut);
  return Unit{};
}

void HeadlessShortcuts::key(const Shortcut& shortcut, ShortcutState state) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    if (std::find(registered_.begin(), registered_.end(), shortcut) == registered_.end()) return;
    // The handler is copied under the lock and called after the lock is released, so it may call
    // back into this object.
    handler = handler_;
  }
  if (handler) handler(shortcut, state);
}

}  // namespace tolvek
