// A small status-notifier watcher on the session bus, standing in for a
// desktop's tray: it takes the tray icons' registrations, and reads and
// clicks an icon's menu the way a tray host does (through the menu's own
// D-Bus interface).
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tolvek::test {

struct TrayEntry {
  int id = 0;
  std::string label;
};

class StatusWatcher {
 public:
  // Owns the watcher's name on the session bus, serving it on a thread of
  // its own; `ready()` says whether that worked.
  StatusWatcher();
  ~StatusWatcher();
  StatusWatcher(const StatusWatcher&) = delete;
  StatusWatcher& operator=(const StatusWatcher&) = delete;

  bool ready() const { return ready_; }
  // Waits for an icon to register: "bus name/object path", or empty.
  std::optional<std::string> wait_for_item(int seconds);
  // A property of the registered item as text ("Title", "Id", "Status").
  std::string item_text(const std::string& property);
  // The entries of the item's menu, top level, in order.
  std::vector<TrayEntry> menu();
  // Clicks a menu entry; false when the call failed.
  bool click(int entry_id);

 private:
  struct State;
  State* state_ = nullptr;
  std::thread thread_;
  bool ready_ = false;
};

}  // namespace tolvek::test
