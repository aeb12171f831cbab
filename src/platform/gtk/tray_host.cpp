/*
 * Checks two ways a tray icon can appear: a status-notifier host reported by the watcher on the
 * session bus, or an owner of the XEmbed system-tray selection on the default screen.
 * find_tray_host accepts either, and any failure to reach the bus or the display counts as no
 * tray.
 */
#include "platform/gtk/tray_host.hpp"

#include <gdk/gdkx.h>
#include <gio/gio.h>

#include <string>

namespace tolvek {
namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
// The bus answers at once; a watcher that is stuck must not hold up the start.
constexpr int kAnswerLimitMs = 1000;

bool status_notifier_host_registered() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  // No auto-start: a watcher started for us would have no host either.
  GVariant* answer = g_dbus_connection_call_sync(
      bus, kWatcher, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcher, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kAnswerLimitMs, nullptr, nullptr);
  g_object_unref(bus);
  // No answer covers a missing watcher, an error reply and the one-second limit.
  if (answer == nullptr) return false;
  GVariant* value = nullptr;
  g_variant_get(answer, "(v)", &value);
  const bool registered =
      g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value) != FALSE;
  g_variant_unref(value);
  g_variant_unref(answer);
  return registered;
}

bool xembed_tray_on_screen() {
  GdkDisplay* display = gdk_display_get_default();
  // Outside X11, as under a Wayland display, there is no XEmbed tray to look for.
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  // The selection is per screen: screen 0 gives "_NET_SYSTEM_TRAY_S0".
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(XDefaultScreen(x));
  return XGetSelectionOwner(x, gdk_x11_get_xatom_by_name_for_display(display, selection.c_str())) != None;
}

}  // namespace

Result<Unit> find_tray_host() {
  if (status_notifier_host_registered() || xembed_tray_on_screen()) return Unit{};
  return Failure{
      "the desktop shows no tray (no status-notifier host on the session bus, no system tray "
      "on the screen)"};
}

}  // namespace tolvek
