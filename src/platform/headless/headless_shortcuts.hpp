// Global shortcuts without a keyboard hook: journalled, presses injected.
#pragma once

#include <mutex>
#include <vector>

#include "platform/global_shortcuts.hpp"
#include "platform/headless/headless_journal.hpp"

namespace tolvek {

class HeadlessShortcuts final : public GlobalShortcuts {
 public:
  explicit HeadlessShortcuts(HeadlessJournal& journal) : journal_(journal) {}

  void set_handler(Handler handler) override;
  Result<Unit> register_shortcut(const Shortcut& shortcut) override;

  // The user presses or releases keys; only registered shortcuts reach the handler.
  void key(const Shortcut& shortcut, ShortcutState state);

 private:
  HeadlessJournal& journal_;
  std::mutex mutex_;
  std::vector<Shortcut> registered_;
  Handler handler_;
};

}  // namespace tolvek
