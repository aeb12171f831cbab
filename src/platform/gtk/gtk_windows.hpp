// Web-view windows on GTK 3 and WebKitGTK. Every operation may be called from
// any thread: it runs on the event-loop thread and its answer comes back to
// the caller.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/embedded_pages.hpp"
#include "platform/gtk/desktop_trace.hpp"
#include "platform/gtk/gtk_app.hpp"
#include "platform/web_windows.hpp"

namespace tolvek {

class GtkWebWindow;

class GtkWebWindows final : public WebWindows, public std::enable_shared_from_this<GtkWebWindows> {
 public:
  // Registers the address scheme of the embedded pages; on the loop thread,
  // before any window is built.
  GtkWebWindows(GtkApp& app, EmbeddedPages pages, DesktopTrace trace);

  Result<std::shared_ptr<WebWindow>> build(const WindowOptions& options) override;
  std::shared_ptr<WebWindow> find(const std::string& label) override;
  std::vector<std::shared_ptr<WebWindow>> all() override;
  void set_event_handler(EventHandler handler) override;

  // The address a window loads for `url`: an embedded page's own address, or
  // `url` itself.
  static std::string page_address(const std::string& url);

 private:
  friend class GtkWebWindow;
  Result<std::shared_ptr<WebWindow>> build_here(const WindowOptions& options);
  void forget(const std::string& label);
  void deliver(const WindowEvent& event);

  GtkApp& app_;
  const EmbeddedPages pages_;
  const DesktopTrace trace_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<GtkWebWindow>> windows_;
  EventHandler handler_;
};

}  // namespace tolvek
