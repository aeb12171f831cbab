/*
 * Opens the core's panels as overlay windows on the core's origin and drives the shown, placing
 * and hidden overlay states. open_panel_window registers each window it opens in handlers_, keyed
 * by its raw pointer. on_window_event forwards events only for registered panel windows: a close
 * request becomes a layout post, and a move or resize made while placing becomes an entry in
 * shell_.moved_panels. The state switches act on every window labelled as a panel, and they share
 * Shell's placing and overlays_hidden flags with the shortcut handling.
 */
#include "main/overlays/panel_windows.hpp"

#include <limits>
#include <utility>

#include "base/log.hpp"
#include "main/app/browser_arguments.hpp"
#include "main/app/start_page.hpp"
#include "main/overlays/monitor_report.hpp"
#include "main/overlays/panel_address.hpp"
#include "main/overlays/panel_geometry.hpp"
#include "main/overlays/placing_script.hpp"

namespace tolvek {

namespace {

bool is_panel_label(std::string_view label) { return label.starts_with(kPanelLabelPrefix); }

}  // namespace

WindowOptions panel_window_options(const Panel& panel, const std::string& url, bool placing) {
  WindowOptions options;
  options.label = std::string(kPanelLabelPrefix) + panel.id;
  options.url = url;
  options.title = "Tolvek \u00B7 " + panel.id;
  options.inner_size = LogicalSize{static_cast<double>(panel.width), static_cast<double>(panel.height)};
  options.position = LogicalPosition{static_cast<double>(panel.x), static_cast<double>(panel.y)};
  options.transparent = true;
  options.decorations = false;
  options.always_on_top = true;
  options.focused = false;
  options.resizable = true;
  options.skip_taskbar = true;
  options.shadow = false;
  options.visible = true;
  options.initialization_script = placing_script(placing);
  options.browser_arguments = kBrowserArguments;
  return options;
}

PanelWindows::PanelWindows(Shell& shell, WebWindows& windows, CoreLink& core, MonitorReport& monitors,
                           ThreadStarter start_thread)
    : shell_(shell),
      windows_(windows),
      core_(core),
      monitors_(monitors),
      start_thread_(std::move(start_thread)) {}

void PanelWindows::open_panel_window(const Panel& panel, bool placing) {
  const auto url = panel_page_url(core_.base_url(), panel.path);
  // A path that would leave the core's origin opens no window.
  if (!url) {
    // The path itself stays out of the texts: it may hold line breaks.
    report_open_failure(panel.id, "its page is not on the core's address");
    return;
  }
  const auto built = windows_.build(panel_window_options(panel, *url, placing));
  if (!built) {
    report_open_failure(panel.id, built.error());
    return;
  }
  const std::shared_ptr<WebWindow>& window = built.value();
  // Outside placing mode, the window lets the mouse pass through to whatever lies below it.
  if (const auto ignored = window->set_ignore_cursor_events(!placing); !ignored) {
    report_open_failure(panel.id, ignored.error());
    return;
  }
  // A borderless window is placed by a drag of its body.
  if (placing) (void)window->set_dragged_by_press(true);
  std::lock_guard lock(handlers_mutex_);
  // The entry keeps the window alive, so the raw-pointer key stays valid until the destroyed event
  // erases it. on_window_event drops any event that arrives before this line runs.
  handlers_.insert_or_assign(window.get(), Handler{window, panel.id});
}

void PanelWindows::report_open_failure(const std::string& id, const std::string& error) {
  log_line("panel " + id + " could not open: " + error);
  // The start page's message, as show_start_error writes it; the context
  // that function takes is built around this object.
  if (auto main = windows_.find("main")) {
    (void)main->eval(start_error_script("Panel " + id + " could not open: " + error));
  }
}

void PanelWindows::on_window_event(const WindowEvent& event) {
  if (!event.window || !is_panel_label(event.label)) {
    return;
  }
  std::string panel_id;
  {
    // The panel id is copied out under the lock, so the event is handled after the lock is
    // released rather than while a post to the core is under way.
    std::lock_guard lock(handlers_mutex_);
    const auto found = handlers_.find(event.window.get());
    if (found == handlers_.end()) {
      return;
    }
    panel_id = found->second.panel_id;
    if (event.kind == WindowEvent::Kind::destroyed) {
      handlers_.erase(found);
      return;
    }
  }
  on_panel_window_event(event, panel_id);
}

void PanelWindows::on_panel_window_event(const WindowEvent& event, const std::string& panel_id) {
  switch (event.kind) {
    // The close is vetoed, and the core is asked to mark the panel not visible; its answer is
    // ignored.
    case WindowEvent::Kind::close_requested:
      // The window goes when the core's layout says so, not before.
      if (event.prevent_close) {
        *event.prevent_close = true;
      }
      (void)core_.post_layout({{"panel", panel_id}, {"visible", false}});
      break;
    case WindowEvent::Kind::moved:
    case WindowEvent::Kind::resized:
      // Geometry is recorded only while placing.
      if (shell_.placing.load()) {
        record_geometry(*event.window, panel_id);
      }
      break;
    case WindowEvent::Kind::destroyed:
      break;
  }
}

// Converts the window's outer position and inner size to logical pixels; if any of the three
// queries fails, nothing is recorded. Example: at scale 1.5, position (300, 150) and size 450 x
// 300 become x 200, y 100, 300 x 200. A later move of the same panel replaces its entry.
void PanelWindows::record_geometry(WebWindow& window, const std::string& panel_id) {
  const auto scale = window.scale_factor();
  const auto position = window.outer_position();
  const auto size = window.inner_size();
  if (!scale || !position || !size) {
    return;
  }
  const PanelGeometry logical = to_logical(position->x, position->y, size->width, size->height, *scale);
  shell_.moved_panels.lock()->insert_or_assign(panel_id, logical);
}

std::vector<std::shared_ptr<WebWindow>> PanelWindows::overlay_windows() {
  std::vector<std::shared_ptr<WebWindow>> panels;
  for (auto& window : windows_.all()) {
    if (is_panel_label(window->label())) {
      panels.push_back(std::move(window));
    }
  }
  return panels;
}

void PanelWindows::hide_overlays() {
  // Hiding also ends placing, so showing the panels again returns to the shown state rather than
  // to placing.
  shell_.placing.store(false);
  shell_.overlays_hidden.store(true);
  const std::string script = placing_script(false);
  for (const auto& window : overlay_windows()) {
    (void)window->set_ignore_cursor_events(true);
    (void)window->set_dragged_by_press(false);
    (void)window->eval(script);
    (void)window->hide();
  }
  // post_overlays blocks until the core answers, so it runs on a started thread and the caller is
  // not held.
  start_thread_([this] { post_overlays(true); });
}

void PanelWindows::show_overlays() {
  shell_.overlays_hidden.store(false);
  for (const auto& window : overlay_windows()) {
    (void)window->show();
  }
  // The next layout is applied in full and opens what was skipped while hidden.
  shell_.seen_revision.store(kNoBaseline);
  start_thread_([this] { post_overlays(false); });
}

// Only the flag and the windows change here; unlike hiding and showing, nothing is posted.
void PanelWindows::switch_placing_on() {
  shell_.placing.store(true);
  const std::string script = placing_script(true);
  for (const auto& window : overlay_windows()) {
    (void)window->set_ignore_cursor_events(false);
    (void)window->set_dragged_by_press(true);
    (void)window->eval(script);
  }
}

void PanelWindows::post_overlays(bool hidden) {
  // A failure is only logged, and the state is not posted again.
  if (const auto posted = core_.post_overlays(hidden); !posted.ok()) {
    log_line("overlays: " + posted.error());
  }
}

void PanelWindows::report_monitors() { monitors_.report_monitors(); }

}  // namespace tolvek
