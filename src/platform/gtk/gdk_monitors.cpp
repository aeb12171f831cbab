/*
 * Lists GDK's monitors by running the query on the GTK event-loop thread through GtkApp::call.
 * Each monitor's logical geometry is turned into physical pixels by its integer scale factor. The
 * list fails only when there is no default display or the loop has ended.
 */
#include "platform/gtk/gdk_monitors.hpp"

#include <gtk/gtk.h>

#include <algorithm>

namespace tolvek {

Result<std::vector<Monitor>> GdkMonitors::list() {
  auto listed = app_.call([]() -> Result<std::vector<Monitor>> {
    std::vector<Monitor> list;
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return Failure{"no display"};
    const int count = gdk_display_get_n_monitors(display);
    for (int index = 0; index < count; ++index) {
      GdkMonitor* gdk_monitor = gdk_display_get_monitor(display, index);
      // A monitor missing at an index is skipped rather than failing the whole list.
      if (gdk_monitor == nullptr) continue;
      GdkRectangle area{};
      gdk_monitor_get_geometry(gdk_monitor, &area);
      // GDK gives logical pixels: whole multiples of the physical ones.
      const int scale = gdk_monitor_get_scale_factor(gdk_monitor);
      Monitor monitor;
      // On X11 the model is the RandR output's name ("DP-1", "HDMI-0", ...).
      if (const char* name = gdk_monitor_get_model(gdk_monitor)) monitor.name = name;
      monitor.x = area.x * scale;
      monitor.y = area.y * scale;
      // Negative sizes become zero before the unsigned cast; e.g. a 1280-wide area at scale 2
      // gives a width of 2560.
      monitor.width = static_cast<std::uint32_t>(std::max(0, area.width * scale));
      monitor.height = static_cast<std::uint32_t>(std::max(0, area.height * scale));
      monitor.scale = scale;
      list.push_back(std::move(monitor));
    }
    return list;
  });
  if (!listed) return Failure{"the event loop has ended"};
  return std::move(*listed);
}

}  // namespace tolvek
