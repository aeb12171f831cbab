/*
 * Builds the tray on the event-loop thread: make_item creates menu entries, make_menu gathers them
 * into a GTK menu the tray holds, and build attaches that menu to a new app indicator, so
 * make_menu must succeed before build. Each public call hands its work to app_.call and turns an
 * ended loop into a failure. A chosen entry's activate signal reaches the handler kept by build
 * through chosen. The tray keeps the entries alive in items_ while the menu shows their widgets.
 */
#include "platform/gtk/indicator_tray.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "platform/gtk/tray_host.hpp"

namespace tolvek {

// A menu entry; its widget is touched on the event-loop thread only.
class IndicatorMenuItem final : public TrayMenuItem, public std::enable_shared_from_this<IndicatorMenuItem> {
 public:
  IndicatorMenuItem(IndicatorTray& tray, std::string id, const std::string& text)
      : tray_(tray), id_(std::move(id)), widget_(gtk_menu_item_new_with_label(text.c_str())) {
    // Ours until the menu takes it, and after: the menu may go first.
    g_object_ref_sink(widget_);
    // The raw entry pointer is the signal data; the destructor disconnects by that pointer before
    // dropping its reference, so a menu that outlives the entry cannot call into it.
    g_signal_connect(widget_, "activate", G_CALLBACK(&IndicatorMenuItem::on_activate), this);
  }
  ~IndicatorMenuItem() override {
    g_signal_handlers_disconnect_by_data(widget_, this);
    g_object_unref(widget_);
  }

  std::string id() const override { return id_; }
  Result<Unit> set_text(const std::string& text) override {
    // The lambda holds a shared reference so the entry outlives the caller's handle until the loop
    // runs it; this needs the entry to be owned by a shared_ptr, as make_item makes it.
    auto self = shared_from_this();
    auto done = tray_.app_.call([self, text] {
      gtk_menu_item_set_label(GTK_MENU_ITEM(self->widget_), text.c_str());
      self->tray_.trace_("tray item " + self->id_ + " text " + text);
      return true;
    });
    if (!done) return Failure{"the event loop has ended"};
    return Unit{};
  }
  GtkWidget* widget() const { return widget_; }

 private:
  static void on_activate(GtkMenuItem*, gpointer data) {
    auto& self = *static_cast<IndicatorMenuItem*>(data);
    self.tray_.chosen(self.id_);
  }

  IndicatorTray& tray_;
  const std::string id_;
  GtkWidget* const widget_;
};

IndicatorTray::~IndicatorTray() {
  if (indicator_ != nullptr) g_object_unref(indicator_);
  if (menu_ != nullptr) g_object_unref(menu_);
}

Result<std::shared_ptr<TrayMenuItem>> IndicatorTray::make_item(const std::string& id,
                                                               const std::string& text) {
  // The entry is constructed on the loop thread because its constructor creates and connects a GTK
  // widget.
  auto made = app_.call([this, &id, &text] { return std::make_shared<IndicatorMenuItem>(*this, id, text); });
  if (!made) return Failure{"the event loop has ended"};
  return std::shared_ptr<TrayMenuItem>(std::move(*made));
}

Result<Unit> IndicatorTray::make_menu(const std::vector<std::shared_ptr<TrayMenuItem>>& items) {
  auto done = app_.call([this, &items]() -> Result<Unit> {
    GtkWidget* menu = gtk_menu_new();
    for (const auto& item : items) {
      auto* ours = dynamic_cast<IndicatorMenuItem*>(item.get());
      // An entry of another type has no GTK widget. The half-built menu is sunk and released so it
      // is destroyed; entries already appended keep their own references, and the previous menu_
      // and items_ stay in place.
      if (ours == nullptr) {
        g_object_ref_sink(menu);
        g_object_unref(menu);
        return Failure{"the menu item " + item->id() + " is not a tray menu item"};
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), ours->widget());
      gtk_widget_show(ours->widget());
    }
    // The tray takes the new menu's floating reference, and drops the old menu only once the new
    // one is complete.
    g_object_ref_sink(menu);
    if (menu_ != nullptr) g_object_unref(menu_);
    menu_ = menu;
    items_ = items;
    return Unit{};
  });
  if (!done) return Failure{"the event loop has ended"};
  return *done;
}

Result<Unit> IndicatorTray::build(const TrayOptions& options, MenuHandler on_menu, IconHandler /*on_icon*/) {
  auto done = app_.call([this, &options, &on_menu]() -> Result<Unit> {
    // A second build fails and leaves the first indicator as it was.
    if (indicator_ != nullptr) return Failure{"the tray icon " + options.id + " exists"};
    if (menu_ == nullptr) return Failure{"the tray has no menu"};
    // Without an application icon the item carries no icon name at all.
    AppIndicator* indicator =
        app_indicator_new(options.id.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (indicator == nullptr) return Failure{"the tray icon " + options.id + " could not be made"};
    // The status-notifier item has a title where other trays have a tooltip.
    app_indicator_set_title(indicator, options.tooltip.c_str());
    // menu_ is stored untyped in the header, so it is cast back here.
    app_indicator_set_menu(indicator, GTK_MENU(menu_));
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    indicator_ = indicator;
    // The handler is kept only on success; before a successful build, chosen entries are only
    // traced.
    on_menu_ = std::move(on_menu);
    trace_("tray " + options.id + " built");
    return Unit{};
  });
  if (!done) return Failure{"the event loop has ended"};
  return *done;
}

Result<Unit> IndicatorTray::shown() {
  // Runs on the loop thread because find_tray_host reads the GTK display.
  auto found = app_.call([] { return find_tray_host(); });
  if (!found) return Failure{"the event loop has ended"};
  return *found;
}

void IndicatorTray::chosen(const std::string& item_id) {
  trace_("tray chosen " + item_id);
  if (on_menu_) app_.guard([&] { on_menu_(item_id); });
}

}  // namespace tolvek
