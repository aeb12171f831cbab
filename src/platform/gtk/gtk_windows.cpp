/*
 * Implements web windows on GTK and WebKit. GtkWebWindows keeps a map from label to window under a
 * mutex, serves the embedded pages through a URI scheme of its own, and hands every window event
 * to one handler. Each GtkWebWindow builds its toplevel and web view on the event-loop thread. Its
 * public methods may be called from any thread: act() and read() hop onto the loop with
 * GtkApp::call and first check that the window still exists. GTK signal callbacks track geometry,
 * run held scripts once a load finishes, start move or resize drags, and on destroy drop the
 * window from the map and report it.
 */
#include "platform/gtk/gtk_windows.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/window_edge.hpp"
#include "platform/window_range.hpp"

namespace tolvek {
namespace {

// The scheme serve_page is registered under; kPageHost starts with it, so addresses built from it
// reach that handler.
constexpr std::string_view kPageScheme = "tolvek";
constexpr std::string_view kPageHost = "tolvek://localhost/";

// The failures act() answers: the window was destroyed, or the loop ended before the change could
// run.
Failure gone(const std::string& label) { return Failure{"the window " + label + " is gone"}; }
Failure loop_ended() { return Failure{"the event loop has ended"}; }

// In the order of WindowEdge.
constexpr GdkWindowEdge kGdkEdges[] = {GDK_WINDOW_EDGE_NORTH_WEST, GDK_WINDOW_EDGE_NORTH,
                                       GDK_WINDOW_EDGE_NORTH_EAST, GDK_WINDOW_EDGE_WEST,
                                       GDK_WINDOW_EDGE_EAST,       GDK_WINDOW_EDGE_SOUTH_WEST,
                                       GDK_WINDOW_EDGE_SOUTH,      GDK_WINDOW_EDGE_SOUTH_EAST};

// Indexes kGdkEdges by the enum's underlying value, so WindowEdge must keep the table's order and
// stay within its eight entries.
GdkWindowEdge gdk_edge(WindowEdge edge) { return kGdkEdges[static_cast<std::size_t>(edge)]; }

// The longer side of the box around every monitor, in logical pixels; 0
// when GDK knows no monitor.
int desktop_side(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkRectangle box{};
  // Unions every monitor's geometry into one box; e.g. monitors at 0,0 1920x1080 and 1920,0
  // 1280x1024 give a 3200x1080 box, so the side is 3200.
  for (int index = 0; index < gdk_display_get_n_monitors(display); ++index) {
    GdkRectangle area{};
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, index), &area);
    // The first area seeds the box; with no monitors the box stays all zero and the side is 0.
    if (index == 0) {
      box = area;
    } else {
      gdk_rectangle_union(&box, &area, &box);
    }
  }
  return std::max(box.width, box.height);
}

// What this window may be given, in GTK's logical pixels: places as X11
// holds them, sizes no larger than the desktop. X11 takes sizes up to 32767,
// but a web view keeps a buffer of its whole size in the X server (4 GiB at
// that size), while a panel larger than every screen shows nothing more.
WindowRange range_of(GtkWindow* window) {
  // Starts from the X11 range scaled down by the widget's integer scale factor, so the limits are
  // in the logical pixels GTK takes.
  WindowRange range = kX11WindowRange.scaled_down(gtk_widget_get_scale_factor(GTK_WIDGET(window)));
  // Caps the largest size at the desktop's longer side, but never below the minimum size or above
  // the X11 limit; e.g. a side of 3200 at scale 1 makes max_size 3200.
  if (const int side = desktop_side(window); side > 0) {
    range.max_size = std::clamp(static_cast<double>(side), range.min_size, range.max_size);
  }
  return range;
}

// Values clamped into a window range fit an int as they are.
std::pair<int, int> whole(LogicalPosition position) {
  // The casts truncate toward zero; clamping beforehand keeps the values in int range.
  return {static_cast<int>(position.x), static_cast<int>(position.y)};
}
std::pair<int, int> whole(LogicalSize size) {
  return {static_cast<int>(size.width), static_cast<int>(size.height)};
}

// Answers the embedded pages under tolvek://localhost/<name>.
void serve_page(WebKitURISchemeRequest* request, gpointer data) {
  const auto& pages = *static_cast<const EmbeddedPages*>(data);
  std::string_view path = webkit_uri_scheme_request_get_path(request);
  while (path.starts_with('/')) path.remove_prefix(1);
  // The string_view is looked up directly because EmbeddedPages compares with the transparent
  // std::less<>.
  const auto page = pages.find(path);
  if (page == pages.end()) {
    // An unknown name ends the request with a not-found error that names the path; the error is
    // freed here once the request is finished.
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no embedded page %.*s",
                                static_cast<int>(path.size()), path.data());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The stream reads the page's bytes in place and has no destroy function, so the string must
  // outlive it; it lives in the copy of the pages held by the scheme registration.
  GInputStream* stream = g_memory_input_stream_new_from_data(
      page->second.data(), static_cast<gssize>(page->second.size()), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(page->second.size()),
                                   "text/html; charset=utf-8");
  // Drops this function's own reference once the stream has been handed to the request.
  g_object_unref(stream);
}

}  // namespace

// One window; its widgets are touched on the event-loop thread only.
class GtkWebWindow final : public WebWindow, public std::enable_shared_from_this<GtkWebWindow> {
 public:
  // Starts empty: create() must run on the loop thread before act() or read() find any widget.
  GtkWebWindow(GtkWebWindows& owner, std::string label) : owner_(owner), label_(std::move(label)) {}

  // On the loop thread.
  void create(const WindowOptions& options) {
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    // Our reference keeps the pointer valid until the "destroy" signal has been handled.
    g_object_ref(window_);
    // Each window gets its own content manager carrying its initialization script, injected at
    // document start in the top frame so it runs before the page's scripts on every load.
    WebKitUserContentManager* scripts = webkit_user_content_manager_new();
    if (!options.initialization_script.empty()) {
      WebKitUserScript* script =
          webkit_user_script_new(options.initialization_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(scripts, script);
      webkit_user_script_unref(script);
    }
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", scripts, nullptr));
    // The view was given the manager as a construct property, so the reference from creation is
    // released.
    g_object_unref(scripts);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

    gtk_window_set_title(window_, options.title.c_str());
    gtk_window_set_resizable(window_, options.resizable);
    gtk_window_set_decorated(window_, options.decorations);
    gtk_window_set_keep_above(window_, options.always_on_top);
    gtk_window_set_skip_taskbar_hint(window_, options.skip_taskbar);
    // The skip-taskbar option also keeps the window out of pagers.
    gtk_window_set_skip_pager_hint(window_, options.skip_taskbar);
    if (!options.focused) {
      // Neither when it appears nor later: a panel over a game never takes the keyboard.
      gtk_window_set_focus_on_map(window_, FALSE);
      gtk_window_set_accept_focus(window_, FALSE);
    }
    // Sizes and positions from the options are clamped into this range before GTK sees them.
    const WindowRange range = range_of(window_);
    // The inner size becomes the window's default size, while the minimum size is a size request
    // on the view.
    if (options.inner_size) {
      const auto [width, height] = whole(clamp_size(*options.inner_size, range));
      gtk_window_set_default_size(window_, width, height);
    }
    if (options.min_inner_size) {
      const auto [width, height] = whole(clamp_size(*options.min_inner_size, range));
      gtk_widget_set_size_request(GTK_WIDGET(view_), width, height);
    }
    if (options.position) {
      const auto [x, y] = whole(clamp_position(*options.position, range));
      gtk_window_move(window_, x, y);
    }
    // Transparency needs three things: an RGBA visual when the screen offers one, an app-paintable
    // window, and a fully clear web view background.
    if (options.transparent) {
      GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
      if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen))
        gtk_widget_set_visual(GTK_WIDGET(window_), rgba);
      gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
      const GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(view_, &clear);
    }

    // Sees the window's presses before the web view takes them.
    press_ = gtk_gesture_multi_press_new(GTK_WIDGET(window_));
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(press_), GDK_BUTTON_PRIMARY);
    // The capture phase runs the gesture on the window before the view's own handlers, so on_press
    // can claim a drag press first.
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(press_), GTK_PHASE_CAPTURE);
    // Every handler gets this raw pointer as its data; on_destroy disconnects the press and window
    // handlers before the object can go.
    g_signal_connect(press_, "pressed", G_CALLBACK(&GtkWebWindow::on_press), this);

    g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkWebWindow::on_delete), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(&GtkWebWindow::on_configure), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(&GtkWebWindow::on_destroy), this);
    g_signal_connect(view_, "notify::title", G_CALLBACK(&GtkWebWindow::on_title), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkWebWindow::on_load_changed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&GtkWebWindow::on_web_process_gone), this);

    // The page is loaded before the window is shown; page_address maps only the embedded start
    // page onto the tolvek scheme.
    load(GtkWebWindows::page_address(options.url));
    // The view is shown even while the window stays hidden, so a later show() displays the page at
    // once.
    gtk_widget_show(GTK_WIDGET(view_));
    if (options.visible) gtk_widget_show(GTK_WIDGET(window_));
  }

  std::string label() const override { return label_; }

  Result<Unit> show() override {
    return act([](GtkWindow* window, WebKitWebView*) { gtk_widget_show(GTK_WIDGET(window)); });
  }
  Result<Unit> hide() override {
    return act([](GtkWindow* window, WebKitWebView*) { gtk_widget_hide(GTK_WIDGET(window)); });
  }
  Result<Unit> unminimize() override {
    return act([](GtkWindow* window, WebKitWebView*) { gtk_window_deiconify(window); });
  }
  Result<Unit> set_focus() override {
    return act([](GtkWindow* window, WebKitWebView*) { gtk_window_present(window); });
  }
  Result<Unit> navigate(const std::string& url) override {
    return act(
        [this, address = GtkWebWindows::page_address(url)](GtkWindow*, WebKitWebView*) { load(address); });
  }
  // A script given while the page loads would run in the document being
  // replaced and be lost: it is held until the page has loaded.
  Result<Unit> eval(const std::string& script) override {
    // The script is captured by reference, which holds because call() returns only after the body
    // has run or been dropped.
    return act([this, &script](GtkWindow*, WebKitWebView* view) {
      // Both checks are needed: page_loading_ covers the gap after load() before WebKit reports a
      // load, and is_loading covers loads not started through load().
      if (page_loading_ || webkit_web_view_is_loading(view)) {
        held_scripts_.push_back(script);
        owner_.trace_("window " + label_ + " script held");
      } else {
        run_script(script);
      }
    });
  }
  Result<Unit> set_position(LogicalPosition position) override {
    return act([position](GtkWindow* window, WebKitWebView*) {
      // The range is read when the change runs, so monitor changes since creation count.
      const auto [x, y] = whole(clamp_position(position, range_of(window)));
      gtk_window_move(window, x, y);
    });
  }
  Result<Unit> set_inner_size(LogicalSize size) override {
    return act([size](GtkWindow* window, WebKitWebView*) {
      const auto [width, height] = whole(clamp_size(size, range_of(window)));
      gtk_window_resize(window, width, height);
    });
  }
  Result<Unit> set_ignore_cursor_events(bool ignore) override {
    return act([ignore](GtkWindow* window, WebKitWebView*) {
      // An empty input region lets every click through to what lies below;
      // GTK keeps the region across the window's realisations.
      if (ignore) {
        cairo_region_t* nothing = cairo_region_create();
        gtk_widget_input_shape_combine_region(GTK_WIDGET(window), nothing);
        cairo_region_destroy(nothing);
      } else {
        gtk_widget_input_shape_combine_region(GTK_WIDGET(window), nullptr);
      }
    });
  }
  Result<Unit> set_dragged_by_press(bool on) override {
    // The flag is read by on_press on the loop thread; setting it through act() keeps every write
    // on that thread as well.
    return act([this, on](GtkWindow*, WebKitWebView*) { dragged_by_press_ = on; });
  }
  Result<Unit> destroy() override {
    // Destroying the widget raises "destroy", whose handler clears window_ and forgets the label;
    // later acts answer that the window is gone.
    return act([](GtkWindow* window, WebKitWebView*) { gtk_widget_destroy(GTK_WIDGET(window)); });
  }

  std::optional<PhysicalPosition> outer_position() override {
    return read([](GtkWindow* window) -> std::optional<PhysicalPosition> {
      // A window not yet realised has no GdkWindow, so its position is unknown rather than zero.
      GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
      if (surface == nullptr) return std::nullopt;
      GdkRectangle frame{};
      // The frame extents include the decorations, which makes this the outer position.
      gdk_window_get_frame_extents(surface, &frame);
      const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
      return PhysicalPosition{frame.x * scale, frame.y * scale};
    });
  }
  std::optional<PhysicalSize> inner_size() override {
    return read([](GtkWindow* window) -> std::optional<PhysicalSize> {
      int width = 0;
      int height = 0;
      // GTK gives the logical size, which is scaled to physical pixels; e.g. 800x600 at scale 2
      // answers 1600x1200.
      gtk_window_get_size(window, &width, &height);
      const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
      return PhysicalSize{static_cast<std::uint32_t>(std::max(0, width * scale)),
                          static_cast<std::uint32_t>(std::max(0, height * scale))};
    });
  }
  std::optional<double> scale_factor() override {
    return read([](GtkWindow* window) -> std::optional<double> {
      // GTK's factor is a whole number, widened to double for the interface.
      return static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(window)));
    });
  }

 private:
  // Runs a change on the loop thread; the window may be gone by then.
  template <class Change>
  Result<Unit> act(Change change) {
    // Holding self keeps this object alive across the hop, even if the map drops it in the
    // meantime.
    auto self = shared_from_this();
    // The change is taken by reference, since call() waits for the body before returning.
    auto answer = owner_.app_.call([self, &change]() -> Result<Unit> {
      if (self->window_ == nullptr) return gone(self->label_);
      change(self->window_, self->view_);
      return Unit{};
    });
    // An empty answer from call() means the loop ended with the change never run.
    if (!answer) return loop_ended();
    return *answer;
  }

  template <class Read>
  auto read(Read what) -> std::invoke_result_t<Read&, GtkWindow*> {
    auto self = shared_from_this();
    auto answer = owner_.app_.call([self, &what]() -> std::invoke_result_t<Read&, GtkWindow*> {
      // A destroyed window reads as empty, the same answer as an ended loop.
      if (self->window_ == nullptr) return std::nullopt;
      return what(self->window_);
    });
    return answer ? *answer : std::nullopt;
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto& self = *static_cast<GtkWebWindow*>(data);
    // The handler may set the flag to keep the window; TRUE tells GTK the delete event is handled,
    // so the window is not destroyed.
    auto prevent = std::make_shared<bool>(false);
    self.owner_.trace_("window " + self.label_ + " close requested");
    self.owner_.deliver(
        {self.shared_from_this(), self.label_, WindowEvent::Kind::close_requested, {}, {}, prevent});
    return *prevent ? TRUE : FALSE;
  }

  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
    auto& self = *static_cast<GtkWebWindow*>(data);
    const int scale = gtk_widget_get_scale_factor(widget);
    // Starts from the event's geometry and takes the frame extents instead once the window is
    // realised, so the position includes the decorations while the size stays the event's inner
    // size.
    GdkRectangle frame{event->x, event->y, event->width, event->height};
    if (GdkWindow* surface = gtk_widget_get_window(widget)) gdk_window_get_frame_extents(surface, &frame);
    const PhysicalPosition position{frame.x * scale, frame.y * scale};
    const PhysicalSize size{static_cast<std::uint32_t>(std::max(0, event->width * scale)),
                            static_cast<std::uint32_t>(std::max(0, event->height * scale))};
    // The first configure reports both events; later ones report only what changed, e.g. a pure
    // move with the same size gives only moved.
    const bool moved = !self.configured_ || position.x != self.position_.x || position.y != self.position_.y;
    const bool resized =
        !self.configured_ || size.width != self.size_.width || size.height != self.size_.height;
    self.configured_ = true;
    self.position_ = position;
    self.size_ = size;
    if (moved) {
      self.owner_.trace_("window " + self.label_ + " moved " + std::to_string(position.x) + "," +
                         std::to_string(position.y));
      self.owner_.deliver(
          {self.shared_from_this(), self.label_, WindowEvent::Kind::moved, position, {}, nullptr});
    }
    if (resized) {
      self.owner_.trace_("window " + self.label_ + " resized " + std::to_string(size.width) + "x" +
                         std::to_string(size.height));
      self.owner_.deliver(
          {self.shared_from_this(), self.label_, WindowEvent::Kind::resized, {}, size, nullptr});
    }
    // FALSE lets GTK's own handling of the configure event go on.
    return FALSE;
  }

  // The window system then moves or resizes the window with the pointer
  // until the button is released, and the configure events that follow are
  // the window's moves and resizes.
  static void on_press(GtkGestureMultiPress* gesture, gint, gdouble x, gdouble y, gpointer data) {
    auto& self = *static_cast<GtkWebWindow*>(data);
    // Without dragging switched on, or after destruction, the press is left to the page.
    if (!self.dragged_by_press_ || self.window_ == nullptr) return;
    GdkEventSequence* sequence = gtk_gesture_single_get_current_sequence(GTK_GESTURE_SINGLE(gesture));
    const GdkEvent* event = gtk_gesture_get_last_event(GTK_GESTURE(gesture), sequence);
    double root_x = 0;
    double root_y = 0;
    // Without root coordinates no drag can start, so the press stays unclaimed and reaches the
    // page.
    if (event == nullptr || !gdk_event_get_root_coords(event, &root_x, &root_y)) return;
    // Claimed, the press goes no further: the page never sees it.
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
    const auto button = static_cast<gint>(gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture)));
    const auto x_root = static_cast<gint>(root_x);
    const auto y_root = static_cast<gint>(root_y);
    const guint32 time = gdk_event_get_time(event);
    GtkWidget* widget = GTK_WIDGET(self.window_);
    // grabbed_edge decides from the press position within the allocation whether it lies on a
    // border: a border press resizes from that edge, and anywhere else moves the window.
    const auto edge =
        grabbed_edge(x, y, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
    if (edge) {
      gtk_window_begin_resize_drag(self.window_, gdk_edge(*edge), button, x_root, y_root, time);
      self.owner_.trace_("window " + self.label_ + " resize begun");
    } else {
      gtk_window_begin_move_drag(self.window_, button, x_root, y_root, time);
      self.owner_.trace_("window " + self.label_ + " move begun");
    }
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto& self = *static_cast<GtkWebWindow*>(data);
    // Keeps the window object alive until this handler is done.
    auto keep = self.shared_from_this();
    // Both pointers are cleared first, so every act() and read() after this answers gone or empty.
    GtkWindow* window = self.window_;
    self.window_ = nullptr;
    self.view_ = nullptr;
    // The gesture's and the window's handlers are disconnected so no later callback reaches this
    // object.
    g_signal_handlers_disconnect_by_data(self.press_, &self);
    g_clear_object(&self.press_);
    g_signal_handlers_disconnect_by_data(window, &self);
    // Forgetting the label lets a new window take it; the event still carries keep, so the handler
    // gets a live object.
    self.owner_.forget(self.label_);
    self.owner_.trace_("window " + self.label_ + " destroyed");
    self.owner_.deliver({keep, self.label_, WindowEvent::Kind::destroyed, {}, {}, nullptr});
    // Releases the reference taken in create(), last, after everything that used the pointer.
    g_object_unref(window);
  }

  static void on_title(WebKitWebView* view, GParamSpec*, gpointer data) {
    auto& self = *static_cast<GtkWebWindow*>(data);
    const char* title = webkit_web_view_get_title(view);
    self.owner_.trace_("window " + self.label_ + " title " + (title != nullptr ? title : ""));
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    // Only a finished load matters here, since it is what may release held scripts.
    if (event != WEBKIT_LOAD_FINISHED) return;
    auto& self = *static_cast<GtkWebWindow*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    self.owner_.trace_("window " + self.label_ + " loaded " + (uri != nullptr ? uri : ""));
    // A later load under way (this one was cut short by it) keeps them held.
    if (webkit_web_view_is_loading(view)) return;
    self.page_loading_ = false;
    // Held scripts run in the order they were given; one may start a load,
    // which holds those given after it.
    auto held = std::move(self.held_scripts_);
    // Clearing gives the moved-from vector a known empty state before run_script can hold new
    // scripts in it.
    self.held_scripts_.clear();
    for (const auto& script : held) self.run_script(script);
  }

  void load(const std::string& address) {
    // Set before the load so an eval in the same task is held even before WebKit reports the view
    // as loading.
    page_loading_ = true;
    webkit_web_view_load_uri(view_, address.c_str());
  }

  // On the loop thread, with the window alive.
  void run_script(const std::string& script) {
    // Without tracing the script runs with no callback and its result is dropped.
    if (!owner_.trace_.on()) {
      webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
      return;
    }
    // The trace tells what the script gave, so a test sees it reach the page.
    auto report = std::make_unique<ScriptReport>(ScriptReport{owner_.trace_, label_});
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, &GtkWebWindow::on_script_done, report.release());
  }

  struct ScriptReport {
    DesktopTrace trace;
    std::string label;
  };

  static void on_script_done(GObject* view, GAsyncResult* result, gpointer data) {
    // Taking ownership back frees the report on every path out.
    std::unique_ptr<ScriptReport> report(static_cast<ScriptReport*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value == nullptr) {
      report->trace("window " + report->label +
                    " script failed: " + (error != nullptr ? error->message : ""));
      if (error != nullptr) g_error_free(error);
      return;
    }
    // The result is turned into text for the trace; both the text and the value are released here.
    char* text = jsc_value_to_string(value);
    report->trace("window " + report->label + " script gave " + (text != nullptr ? text : ""));
    g_free(text);
    g_object_unref(value);
  }

  static void on_web_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto& self = *static_cast<GtkWebWindow*>(data);
    // The reason is traced as its numeric enum value.
    self.owner_.trace_("window " + self.label_ + " page process ended (" + std::to_string(reason) + ")");
  }

  GtkWebWindows& owner_;
  const std::string label_;
  // Loop thread only; both null once the window is destroyed.
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // Loop thread only: a load asked for and not finished, and the scripts
  // waiting for it.
  bool page_loading_ = false;
  std::vector<std::string> held_scripts_;
  // Loop thread only: the window's presses, and whether they drag it.
  GtkGesture* press_ = nullptr;
  bool dragged_by_press_ = false;
  // False until the first configure event, which then reports both a move and a resize.
  bool configured_ = false;
  // The last reported geometry, compared by on_configure to tell moves from resizes.
  PhysicalPosition position_;
  PhysicalSize size_;
};

GtkWebWindows::GtkWebWindows(GtkApp& app, EmbeddedPages pages, DesktopTrace trace)
    : app_(app), pages_(std::move(pages)), trace_(trace) {
  // serve_page gets a heap copy of the pages, deleted by the destroy notify if WebKit ever
  // releases the registration.
  WebKitWebContext* context = webkit_web_context_get_default();
  // The default context lives as long as the process: it owns its copy of the pages.
  webkit_web_context_register_uri_scheme(context, std::string(kPageScheme).c_str(), &serve_page,
                                         new EmbeddedPages(pages_),
                                         [](gpointer data) { delete static_cast<EmbeddedPages*>(data); });
}

std::string GtkWebWindows::page_address(const std::string& url) {
  // Only the exact embedded start page name is prefixed with kPageHost; every other URL passes
  // through unchanged.
  if (url == kEmbeddedStartPage) return std::string(kPageHost) + url;
  return url;
}

Result<std::shared_ptr<WebWindow>> GtkWebWindows::build(const WindowOptions& options) {
  auto self = shared_from_this();
  // The window is built on the loop thread; options are taken by reference because call() waits
  // for the result.
  auto built = app_.call([self, &options] { return self->build_here(options); });
  if (!built) return loop_ended();
  return std::move(*built);
}

Result<std::shared_ptr<WebWindow>> GtkWebWindows::build_here(const WindowOptions& options) {
  auto window = std::make_shared<GtkWebWindow>(*this, options.label);
  {
    std::lock_guard lock(mutex_);
    // Labels are unique: building with a label already taken fails before any widget is made.
    if (windows_.count(options.label) != 0) return Failure{"a window labelled " + options.label + " exists"};
    // The map's shared_ptr is what keeps the window alive and lets its handlers call
    // shared_from_this until on_destroy forgets it.
    windows_[options.label] = window;
  }
  // create() runs with the lock released; the entry is already visible to find() and all().
  window->create(options);
  trace_("window " + options.label + " built " + page_address(options.url));
  return std::shared_ptr<WebWindow>(window);
}

std::shared_ptr<WebWindow> GtkWebWindows::find(const std::string& label) {
  std::lock_guard lock(mutex_);
  auto found = windows_.find(label);
  // Unknown labels answer null, and destroyed windows are gone from the map because on_destroy
  // forgets them.
  return found == windows_.end() ? nullptr : found->second;
}

std::vector<std::shared_ptr<WebWindow>> GtkWebWindows::all() {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<WebWindow>> windows;
  // A snapshot of shared pointers taken under the lock, so callers can go through it while windows
  // are built or destroyed.
  for (auto& [label, window] : windows_) windows.push_back(window);
  return windows;
}

void GtkWebWindows::set_event_handler(EventHandler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void GtkWebWindows::forget(const std::string& label) {
  std::lock_guard lock(mutex_);
  windows_.erase(label);
}

void GtkWebWindows::deliver(const WindowEvent& event) {
  EventHandler handler;
  {
    std::lock_guard lock(mutex_);
    // The handler is copied under the lock and called outside it, so it may call
    // set_event_handler, find or all without deadlocking on mutex_.
    handler = handler_;
  }
  // Running under guard keeps an exception from the handler out of GTK's C frames; it stops the
  // loop instead.
  if (handler) app_.guard([&] { handler(event); });
}

}  // namespace tolvek
