/*
 * Keeps windows in memory under their labels and journals each request. Tests act as the user
 * through close, move, resize and scale injections, which reach the one event handler. Each
 * HeadlessWindow holds a reference back to its HeadlessWindows: it journals through it, removes
 * itself from the map on destroy and sends events through deliver. After destroy, a window refuses
 * every journalled action and reports no position, size or scale.
 */
#include "platform/headless/headless_windows.hpp"

#include <cstdint>
#include <limits>
#include <sstream>

#include "platform/window_range.hpp"

namespace tolvek {
namespace {

std::string number(double value) {
  // Uses the stream's default formatting of six significant digits: 800 gives "800", 1280.5 gives
  // "1280.5" and 1234567 gives "1.23457e+06".
  std::ostringstream text;
  text << value;
  return text.str();
}

std::string on_off(bool value) { return value ? "on" : "off"; }

// With no window system behind it, a window keeps the place and size it is
// given as far as its records hold them (std::lround would not: a long has
// 32 bits on Windows).
constexpr WindowRange kKeptRange{std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max(), 0,
                                 std::numeric_limits<std::uint32_t>::max()};

PhysicalPosition kept(LogicalPosition position) {
  const auto clamped = clamp_position(position, kKeptRange);
  // The clamped coordinates are then cast to the record's 32-bit signed fields.
  return {static_cast<std::int32_t>(clamped.x), static_cast<std::int32_t>(clamped.y)};
}

PhysicalSize kept(LogicalSize size) {
  const auto clamped = clamp_size(size, kKeptRange);
  return {static_cast<std::uint32_t>(clamped.width), static_cast<std::uint32_t>(clamped.height)};
}

// Builds one journal line: for label main with only a size of 800x600 set, it reads "window build
// main url=... title=... size=800x600 visible=on ...". Taskbar is printed as the inverse of
// skip_taskbar, and args appear only when present.
std::string describe(const WindowOptions& options) {
  std::string text = "window build " + options.label + " url=" + options.url + " title=" + options.title;
  if (options.inner_size) {
    text += " size=" + number(options.inner_size->width) + "x" + number(options.inner_size->height);
  }
  if (options.min_inner_size) {
    text += " min=" + number(options.min_inner_size->width) + "x" + number(options.min_inner_size->height);
  }
  if (options.position)
    text += " position=" + number(options.position->x) + "," + number(options.position->y);
  text += " visible=" + on_off(options.visible) + " decorations=" + on_off(options.decorations) +
          " transparent=" + on_off(options.transparent) + " on_top=" + on_off(options.always_on_top) +
          " taskbar=" + on_off(!options.skip_taskbar) + " drag_drop=" + on_off(options.drag_drop);
  if (!options.browser_arguments.empty()) text += " args=" + options.browser_arguments;
  return text;
}

}  // namespace

// The shared_from_this base lets destroy pass the window itself in the destroyed event; build
// always creates it through make_shared.
class HeadlessWindow final : public WebWindow, public std::enable_shared_from_this<HeadlessWindow> {
 public:
  HeadlessWindow(HeadlessWindows& owner, const WindowOptions& options)
      : owner_(owner), label_(options.label), url_(options.url) {
    // Without a given size or position, the fields keep their default-constructed values.
    if (options.inner_size) size_ = kept(*options.inner_size);
    if (options.position) position_ = kept(*options.position);
  }

  std::string label() const override { return label_; }
  Result<Unit> show() override { return act("show"); }
  Result<Unit> hide() override { return act("hide"); }
  Result<Unit> unminimize() override { return act("unminimize"); }
  Result<Unit> set_focus() override { return act("focus"); }
  Result<Unit> navigate(const std::string& url) override {
    // The url is remembered only when the journal accepts the navigation, so url_of reflects only
    // navigations that succeeded.
    auto done = act("navigate " + url);
    if (done) {
      std::lock_guard lock(mutex_);
      url_ = url;
    }
    return done;
  }
  Result<Unit> eval(const std::string& script) override { return act("eval " + script); }
  Result<Unit> set_position(LogicalPosition position) override {
    auto done = act("position " + number(position.x) + "," + number(position.y));
    if (done) {
      std::lock_guard lock(mutex_);
      position_ = kept(position);
    }
    return done;
  }
  Result<Unit> set_inner_size(LogicalSize size) override {
    auto done = act("size " + number(size.width) + "x" + number(size.height));
    if (done) {
      std::lock_guard lock(mutex_);
      size_ = kept(size);
    }
    return done;
  }
  Result<Unit> set_ignore_cursor_events(bool ignore) override {
    return act("ignore_cursor " + on_off(ignore));
  }
  Result<Unit> set_dragged_by_press(bool on) override { return act("dragged_by_press " + on_off(on)); }
  Result<Unit> destroy() override {
    // Marking the window destroyed first makes any later call fail in act, a second destroy
    // included. forget then frees the label for a new build before the destroyed event goes out.
    auto done = act("destroy");
    if (done) {
      {
        std::lock_guard lock(mutex_);
        destroyed_ = true;
      }
      owner_.forget(label_);
      owner_.deliver({shared_from_this(), label_, WindowEvent::Kind::destroyed, {}, {}, nullptr});
    }
    return done;
  }
  // A screen-less window has the scale of a plain monitor.
  std::optional<PhysicalPosition> outer_position() override {
    std::lock_guard lock(mutex_);
    // Queries answer nothing after destroy, even while the object is still held elsewhere.
    if (destroyed_) return std::nullopt;
    return position_;
  }
  std::optional<PhysicalSize> inner_size() override {
    std::lock_guard lock(mutex_);
    if (destroyed_) return std::nullopt;
    return size_;
  }
  std::optional<double> scale_factor() override {
    std::lock_guard lock(mutex_);
    if (destroyed_) return std::nullopt;
    return scale_;
  }
  // Changing the scale is not journalled and sends no event.
  void rescaled_to(double scale) {
    std::lock_guard lock(mutex_);
    scale_ = scale;
  }

  std::string url() {
    std::lock_guard lock(mutex_);
    return url_;
  }
  void moved_to(PhysicalPosition position) {
    std::lock_guard lock(mutex_);
    position_ = position;
  }
  void resized_to(PhysicalSize size) {
    std::lock_guard lock(mutex_);
    size_ = size;
  }

 private:
  // The lock covers only the destroyed check; the journal call runs without it, and for label main
  // its line reads "window main show".
  Result<Unit> act(const std::string& what) {
    {
      std::lock_guard lock(mutex_);
      if (destroyed_) return Failure{"the window " + label_ + " is gone"};
    }
    return owner_.journal_.record("window " + label_ + " " + what);
  }

  HeadlessWindows& owner_;
  const std::string label_;
  std::mutex mutex_;
  std::string url_;
  PhysicalPosition position_;
  PhysicalSize size_;
  bool destroyed_ = false;
  double scale_ = 1.0;
};

Result<std::shared_ptr<WebWindow>> HeadlessWindows::build(const WindowOptions& options) {
  {
    std::lock_guard lock(mutex_);
    // A label still in the map is refused; a destroyed window's label is free again because
    // destroy forgets it.
    if (windows_.count(options.label) != 0) return Failure{"a window labelled " + options.label + " exists"};
  }
  if (auto done = journal_.record(describe(options)); !done) return Failure{done.error()};
  auto window = std::make_shared<HeadlessWindow>(*this, options);
  std::lock_guard lock(mutex_);
  windows_[options.label] = window;
  // The map keeps its own shared pointer, so find returns the window until destroy forgets it,
  // whatever the caller does with its copy.
  return std::shared_ptr<WebWindow>(window);
}

std::shared_ptr<WebWindow> HeadlessWindows::find(const std::string& label) {
  std::lock_guard lock(mutex_);
  auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second;
}

std::vector<std::shared_ptr<WebWindow>> HeadlessWindows::all() {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<WebWindow>> windows;
  // The windows come in label order, as std::map iterates.
  for (auto& [label, window] : windows_) windows.push_back(window);
  return windows;
}

void HeadlessWindows::set_event_handler(EventHandler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

bool HeadlessWindows::request_close(const std::string& label) {
  auto window = find(label);
  if (!window) return false;
  (void)journal_.record("window " + label + " close requested");
  // The handler refuses the close by setting this shared flag to true.
  auto prevent = std::make_shared<bool>(false);
  deliver({window, label, WindowEvent::Kind::close_requested, {}, {}, prevent});
  // A refused close returns true and leaves the window as it is. Otherwise destroy runs, which
  // journals and delivers the destroyed event after close_requested.
  if (*prevent) return true;
  (void)window->destroy();
  return false;
}

void HeadlessWindows::move(const std::string& label, PhysicalPosition position) {
  auto window = std::dynamic_pointer_cast<HeadlessWindow>(find(label));
  if (!window) return;
  // The state changes before the event, so a handler reading outer_position sees the new place;
  // neither move nor resize is journalled.
  window->moved_to(position);
  deliver({window, label, WindowEvent::Kind::moved, position, {}, nullptr});
}

void HeadlessWindows::resize(const std::string& label, PhysicalSize size) {
  auto window = std::dynamic_pointer_cast<HeadlessWindow>(find(label));
  if (!window) return;
  window->resized_to(size);
  deliver({window, label, WindowEvent::Kind::resized, {}, size, nullptr});
}

void HeadlessWindows::set_scale(const std::string& label, double scale) {
  if (auto window = std::dynamic_pointer_cast<HeadlessWindow>(find(label))) window->rescaled_to(scale);
}

std::string HeadlessWindows::url_of(const std::string& label) {
  auto window = std::dynamic_pointer_cast<HeadlessWindow>(find(label));
  return window ? window->url() : std::string();
}

void HeadlessWindows::forget(const std::string& label) {
  std::lock_guard lock(mutex_);
  windows_.erase(label);
}

void HeadlessWindows::deliver(const WindowEvent& event) {
  EventHandler handler;
  {
    std::lock_guard lock(mutex_);
    // The handler is copied under the lock and called outside it, because destroy calls deliver
    // after forget has taken the lock, and handlers may call find or build.
    handler = handler_;
  }
  if (handler) handler(event);
}

}  // namespace tolvek
