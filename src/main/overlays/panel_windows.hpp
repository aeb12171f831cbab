// The core's panels as borderless, transparent, always-on-top windows over
// the game, and the overlay states shown, placing and hidden.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/panic.hpp"
#include "core_link/core_link.hpp"
#include "core_link/layout.hpp"
#include "main/app/shell.hpp"
#include "main/overlays/overlay_hooks.hpp"
#include "platform/web_windows.hpp"

namespace tolvek {

class MonitorReport;

// Window labels of panels: the prefix, then the panel's id.
inline constexpr std::string_view kPanelLabelPrefix = "panel-";

WindowOptions panel_window_options(const Panel& panel, const std::string& url, bool placing);

class PanelWindows final : public OverlayHooks {
 public:
  // `start_thread` runs a body on a new thread that nobody waits for.
  PanelWindows(Shell& shell, WebWindows& windows, CoreLink& core, MonitorReport& monitors,
               ThreadStarter start_thread);

  void hide_overlays() override;
  void show_overlays() override;
  void post_overlays(bool hidden) override;
  void open_panel_window(const Panel& panel, bool placing) override;
  void report_monitors() override;

  // F6 from the shown state: the panels take the mouse, and a press on one
  // moves it (near an edge, resizes it); the core is not told.
  void switch_placing_on();

  // Every window event of the application; those of panel windows whose
  // handler was attached go to on_panel_window_event.
  void on_window_event(const WindowEvent& event);
  void on_panel_window_event(const WindowEvent& event, const std::string& panel_id);

 private:
  void report_open_failure(const std::string& id, const std::string& error);
  void record_geometry(WebWindow& window, const std::string& panel_id);
  std::vector<std::shared_ptr<WebWindow>> overlay_windows();

  Shell& shell_;
  WebWindows& windows_;
  CoreLink& core_;
  MonitorReport& monitors_;
  ThreadStarter start_thread_;
  // Panel windows with an attached handler, by the window itself, and
  // their panel ids; an entry holds its window until the window is destroyed.
  struct Handler {
    std::shared_ptr<WebWindow> window;
    std::string panel_id;
  };
  std::mutex handlers_mutex_;
  std::unordered_map<const WebWindow*, Handler> handlers_;
};

}  // namespace tolvek
