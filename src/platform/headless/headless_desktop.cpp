/*
 * Builds the headless desktop services around one shared journal and offers each to the
 * application. It also turns text command lines into tasks posted to the app's event loop. Each
 * task captures the service it needs by shared pointer and runs on the loop thread, not on the
 * thread reading the commands. A non-empty line that matches no command is journalled instead of
 * being dropped.
 */
#include "platform/headless/headless_desktop.hpp"

#include <sstream>
#include <string>

namespace tolvek {
namespace {

// "Ctrl+Shift+R" back into a shortcut.
Shortcut parse_shortcut(const std::string& name) {
  Shortcut shortcut;
  std::istringstream parts(name);
  // "Ctrl+Shift+R" gives the modifiers Control and Shift with key "R". Any part that is not a
  // modifier replaces the key, so "A+B" ends with key "B", and a bare "Ctrl" leaves the key empty.
  for (std::string part; std::getline(parts, part, '+');) {
    if (part == "Ctrl") {
      shortcut.modifiers |= kControl;
    } else if (part == "Shift") {
      shortcut.modifiers |= kShift;
    } else if (part == "Alt") {
      shortcut.modifiers |= kAlt;
    } else if (part == "Super") {
      shortcut.modifiers |= kSuper;
    } else {
      shortcut.key = part;
    }
  }
  return shortcut;
}

void play(HeadlessApp& app, const HeadlessDesktop& desktop, const std::string& line) {
  std::istringstream words(line);
  std::string verb;
  std::string argument;
  // Only the first two words are read, and the rest of the line is ignored. "tray" with no item id
  // fails its check and ends up journalled as not understood.
  words >> verb >> argument;
  if (verb == "tray" && !argument.empty()) {
    app.post([tray = desktop.tray, argument] { tray->choose(argument); });
  } else if (verb == "tray-click") {
    app.post([tray = desktop.tray] {
      // A click is played as a left-button press followed by a release.
      tray->icon_event({TrayIconEvent::Kind::click, TrayIconEvent::Button::left, TrayIconEvent::State::down});
      tray->icon_event({TrayIconEvent::Kind::click, TrayIconEvent::Button::left, TrayIconEvent::State::up});
    });
  } else if (verb == "close" && !argument.empty()) {
    app.post([windows = desktop.windows, argument] { windows->request_close(argument); });
  } else if (verb == "key" && !argument.empty()) {
    // The shortcut is parsed on the reading thread, and only the parsed value is captured.
    const Shortcut shortcut = parse_shortcut(argument);
    app.post([shortcuts = desktop.shortcuts, shortcut] {
      shortcuts->key(shortcut, ShortcutState::pressed);
      shortcuts->key(shortcut, ShortcutState::released);
    });
  } else if (!verb.empty()) {
    (void)desktop.journal->record("command not understood: " + line);
  }
}

}  // namespace

HeadlessDesktop provide_headless_desktop(HeadlessApp& app, HeadlessJournal::Sink sink) {
  HeadlessDesktop desktop;
  desktop.journal = std::make_shared<HeadlessJournal>();
  // Without a sink, the journal keeps its lines to itself.
  if (sink) desktop.journal->set_sink(std::move(sink));
  desktop.windows = std::make_shared<HeadlessWindows>(*desktop.journal);
  desktop.tray = std::make_shared<HeadlessTray>(*desktop.journal);
  desktop.shortcuts = std::make_shared<HeadlessShortcuts>(*desktop.journal);
  desktop.monitors = std::make_shared<HeadlessMonitors>(*desktop.journal);
  // The journal is offered under its own type. Each other service is offered twice, under its
  // interface and its headless type, so both kinds of lookup find the same object.
  app.provide(desktop.journal);
  app.provide<WebWindows>(desktop.windows);
  app.provide<HeadlessWindows>(desktop.windows);
  app.provide<Tray>(desktop.tray);
  app.provide<HeadlessTray>(desktop.tray);
  app.provide<GlobalShortcuts>(desktop.shortcuts);
  app.provide<HeadlessShortcuts>(desktop.shortcuts);
  app.provide<Monitors>(desktop.monitors);
  app.provide<HeadlessMonitors>(desktop.monitors);
  return desktop;
}

void play_commands(const std::weak_ptr<HeadlessApp>& app, const HeadlessDesktop& desktop, std::istream& in) {
  for (std::string line; std::getline(in, line);) {
    // The app is locked afresh for each line, so reading stops once the app is gone. Once run()
    // has ended, post refuses the tasks and the commands do nothing.
    auto running = app.lock();
    if (!running) return;
    play(*running, desktop, line);
  }
}

}  // namespace tolvek
