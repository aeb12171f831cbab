// The tray on a Linux desktop: a status-notifier item (libayatana-appindicator)
// with a GTK menu. The desktop's tray host shows the menu on a click; the
// protocol passes no clicks on the icon itself, so the icon handler is never
// called. The item is made whether or not anything shows it yet: the library
// registers it with a tray that starts later (a desktop's tray often starts
// after the programs of the session).
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/gtk/desktop_trace.hpp"
#include "platform/gtk/gtk_app.hpp"
#include "platform/tray.hpp"

namespace tolvek {

class IndicatorTray final : public Tray {
 public:
  IndicatorTray(GtkApp& app, DesktopTrace trace) : app_(app), trace_(trace) {}
  ~IndicatorTray() override;

  bool has_default_icon() const override { return false; }
  Result<std::shared_ptr<TrayMenuItem>> make_item(const std::string& id, const std::string& text) override;
  Result<Unit> make_menu(const std::vector<std::shared_ptr<TrayMenuItem>>& items) override;
  Result<Unit> build(const TrayOptions& options, MenuHandler on_menu, IconHandler on_icon) override;
  Result<Unit> shown() override;

 private:
  friend class IndicatorMenuItem;
  void chosen(const std::string& item_id);

  GtkApp& app_;
  const DesktopTrace trace_;
  // Loop thread only.
  void* menu_ = nullptr;
  void* indicator_ = nullptr;
  std::vector<std::shared_ptr<TrayMenuItem>> items_;
  MenuHandler on_menu_;
};

}  // namespace tolvek
