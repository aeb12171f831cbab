// Web-view windows: the main window with the core's pages and the panel
// windows over the game. Positions and sizes are in logical pixels.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace tolvek {

struct LogicalSize {
  double width = 0;
  double height = 0;
};

struct LogicalPosition {
  double x = 0;
  double y = 0;
};

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The address of the page embedded in the shell.
inline constexpr const char* kEmbeddedStartPage = "index.html";

struct WindowOptions {
  std::string label;
  // kEmbeddedStartPage or an http address.
  std::string url;
  std::string title;
  std::optional<LogicalSize> inner_size;
  std::optional<LogicalSize> min_inner_size;
  std::optional<LogicalPosition> position;
  bool visible = true;
  bool focused = true;
  bool resizable = true;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool shadow = true;
  // The framework's own handling of files dropped on the page.
  bool drag_drop = true;
  // Runs in every page the window loads, before the page's own scripts.
  std::string initialization_script;
  std::string browser_arguments;
};

class WebWindow {
 public:
  virtual ~WebWindow() = default;
  virtual std::string label() const = 0;
  virtual Result<Unit> show() = 0;
  virtual Result<Unit> hide() = 0;
  virtual Result<Unit> unminimize() = 0;
  virtual Result<Unit> set_focus() = 0;
  virtual Result<Unit> navigate(const std::string& url) = 0;
  // Runs the script in the window's page; the outcome is not awaited.
  virtual Result<Unit> eval(const std::string& script) = 0;
  virtual Result<Unit> set_position(LogicalPosition position) = 0;
  virtual Result<Unit> set_inner_size(LogicalSize size) = 0;
  virtual Result<Unit> set_ignore_cursor_events(bool ignore) = 0;
  // While on, a press of the main mouse button on the window does not reach
  // its page: it starts the window system's move of the window, or near an
  // edge (window_edge.hpp) its resize, for a window without decorations to
  // be placed by hand. Off when the window is built.
  virtual Result<Unit> set_dragged_by_press(bool on) = 0;
  virtual Result<Unit> destroy() = 0;
  virtual std::optional<PhysicalPosition> outer_position() = 0;
  virtual std::optional<PhysicalSize> inner_size() = 0;
  virtual std::optional<double> scale_factor() = 0;
};

class WebWindow;

// Something that happened to a window, delivered on the event-loop thread.
struct WindowEvent {
  enum class Kind { close_requested, moved, resized, destroyed };
  // The window itself: a new window may carry the label of one destroyed
  // before it, and a late event of the old one must not be taken for it.
  std::shared_ptr<WebWindow> window;
  std::string label;
  Kind kind = Kind::close_requested;
  PhysicalPosition position;  // moved
  PhysicalSize size;          // resized
  // A close request whose handler sets this keeps the window open.
  std::shared_ptr<bool> prevent_close;
};

class WebWindows {
 public:
  using EventHandler = std::function<void(const WindowEvent&)>;

  virtual ~WebWindows() = default;
  virtual Result<std::shared_ptr<WebWindow>> build(const WindowOptions& options) = 0;
  // Empty when no window has that label.
  virtual std::shared_ptr<WebWindow> find(const std::string& label) = 0;
  virtual std::vector<std::shared_ptr<WebWindow>> all() = 0;
  // The one route of every window's events, close requests included: each
  // event reaches this handler once, and nowhere else. A close request that
  // the handler does not refuse destroys the window.
  virtual void set_event_handler(EventHandler handler) = 0;
};

}  // namespace tolvek
