// Windows without a screen: every operation goes to the journal, and tests
// play the user's part by injecting window events.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "platform/headless/headless_journal.hpp"
#include "platform/web_windows.hpp"

namespace tolvek {

class HeadlessWindows final : public WebWindows {
 public:
  explicit HeadlessWindows(HeadlessJournal& journal) : journal_(journal) {}

  Result<std::shared_ptr<WebWindow>> build(const WindowOptions& options) override;
  std::shared_ptr<WebWindow> find(const std::string& label) override;
  std::vector<std::shared_ptr<WebWindow>> all() override;
  void set_event_handler(EventHandler handler) override;

  // The user presses the window's close button; answers whether the window
  // was kept open. A window whose close is not refused is destroyed.
  bool request_close(const std::string& label);
  // The user moves or resizes the window.
  void move(const std::string& label, PhysicalPosition position);
  void resize(const std::string& label, PhysicalSize size);
  // The window now sits on a monitor of this scale factor (1.0 at first).
  void set_scale(const std::string& label, double scale);
  // The page the window shows, or empty when there is no such window.
  std::string url_of(const std::string& label);

 private:
  friend class HeadlessWindow;
  void forget(const std::string& label);
  void deliver(const WindowEvent& event);

  HeadlessJournal& journal_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<WebWindow>> windows_;
  EventHandler handler_;
};

}  // namespace tolvek
