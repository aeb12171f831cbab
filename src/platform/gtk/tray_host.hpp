// Whether the desktop shows tray icons at all. A status-notifier item is
// shown by a host registered with the watcher on the session bus; where
// there is none, the indicator library falls back to an icon in the
// screen's XEmbed system tray, when the screen has one.
#pragma once

#include "base/result.hpp"

namespace tolvek {

// Succeeds when something will show the tray icon; the error says why not.
// On the loop thread, after GTK has opened the display.
Result<Unit> find_tray_host();

}  // namespace tolvek
