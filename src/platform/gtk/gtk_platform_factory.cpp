// The desktop on GTK where a display can be opened, and the headless one
// where it cannot or where TOLVEK_DESKTOP=headless asks for it.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/console_line.hpp"
#include "platform/gtk/desktop_trace.hpp"
#include "platform/gtk/gdk_monitors.hpp"
#include "platform/gtk/gtk_app.hpp"
#include "platform/gtk/gtk_windows.hpp"
#include "platform/gtk/indicator_tray.hpp"
#include "platform/gtk/keybinder_shortcuts.hpp"
#include "platform/headless/headless_platform.hpp"
#include "platform/platform_factory.hpp"

namespace tolvek {
namespace {

bool headless_asked() {
  const char* desktop = std::getenv("TOLVEK_DESKTOP");
  return desktop != nullptr && std::string_view(desktop) == "headless";
}

// Opens the display. Window positions, keep-above and key grabs work on X11
// only, so GTK uses it also on a Wayland session (through Xwayland).
bool start_gtk() {
  gdk_set_allowed_backends("x11");
  return gtk_init_check(nullptr, nullptr);
}

void provide_gtk_desktop(GtkApp& app, const EmbeddedPages& pages) {
  const DesktopTrace trace = DesktopTrace::from_environment();
  provide_system_services(app);
  provide_wheel_stand_ins(app);
  auto windows = std::make_shared<GtkWebWindows>(app, pages, trace);
  app.provide<WebWindows>(windows);
  app.provide<Tray>(std::make_shared<IndicatorTray>(app, trace));
  app.provide<GlobalShortcuts>(std::make_shared<KeybinderShortcuts>(app, trace));
  app.provide<Monitors>(std::make_shared<GdkMonitors>(app));
}

}  // namespace

std::unique_ptr<AppPlatform> make_platform(EmbeddedPages pages) {
  if (headless_asked()) return make_headless_platform();
  if (!start_gtk()) {
    print_line(stderr, "no display could be opened: running without windows");
    return make_headless_platform();
  }
  return std::make_unique<GtkPlatform>(
      [pages = std::move(pages)](GtkApp& app) { provide_gtk_desktop(app, pages); });
}

}  // namespace tolvek
