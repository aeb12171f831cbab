// The desktop services of a shell without a screen, offered to the
// application, and a test hook that plays the user's part from text commands.
#pragma once

#include <istream>
#include <memory>

#include "platform/headless/headless_app.hpp"
#include "platform/headless/headless_journal.hpp"
#include "platform/headless/headless_monitors.hpp"
#include "platform/headless/headless_shortcuts.hpp"
#include "platform/headless/headless_tray.hpp"
#include "platform/headless/headless_windows.hpp"

namespace tolvek {

struct HeadlessDesktop {
  std::shared_ptr<HeadlessJournal> journal;
  std::shared_ptr<HeadlessWindows> windows;
  std::shared_ptr<HeadlessTray> tray;
  std::shared_ptr<HeadlessShortcuts> shortcuts;
  std::shared_ptr<HeadlessMonitors> monitors;
};

// Makes the services and offers them to the application; every journal line
// also goes to `sink` when one is given.
HeadlessDesktop provide_headless_desktop(HeadlessApp& app, HeadlessJournal::Sink sink);

// Reads one command a line until the stream ends and plays it on the event
// loop: "tray <item id>", "tray-click", "close <window label>", "key <shortcut>"
// (for example "key F6" or "key Ctrl+Shift+R").
void play_commands(const std::weak_ptr<HeadlessApp>& app, const HeadlessDesktop& desktop, std::istream& in);

}  // namespace tolvek
