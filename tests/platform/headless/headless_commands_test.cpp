/*
 * Plays a text script of user actions into a headless app with play_commands and checks that each
 * reaches the window, tray or shortcut handler it names. The commands are played onto the event
 * loop, so handlers see them only inside run. The exit requested before run lets that run end
 * after handling them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "platform/headless/headless_desktop.hpp"

namespace tolvek {
namespace {

using ::testing::ElementsAre;

TEST(HeadlessCommands, PlayTheUsersActionsOnTheEventLoop) {
  HeadlessPlatform platform;
  auto built = platform.build(AppBuilder{});
  ASSERT_TRUE(built.ok());
  auto app = std::static_pointer_cast<HeadlessApp>(built.value());
  const auto desktop = provide_headless_desktop(*app, nullptr);
  WindowOptions main;
  main.label = "main";
  (void)desktop.windows->build(main);
  WindowOptions panel;
  panel.label = "panel-a";
  (void)desktop.windows->build(panel);

  std::vector<std::string> seen;  // touched on the loop thread only
  desktop.windows->set_event_handler([&](const WindowEvent& event) {
    if (event.kind != WindowEvent::Kind::close_requested) return;
    seen.push_back("close " + event.label);
    // Refusing main's close keeps main open, while panel-a is closed.
    if (event.label == "main") *event.prevent_close = true;
  });
  (void)desktop.tray->make_menu({});
  (void)desktop.tray->build(
      TrayOptions(), [&](const std::string& id) { seen.push_back("tray " + id); },
      [&](const TrayIconEvent& event) {
        seen.push_back(event.state == TrayIconEvent::State::up ? "icon up" : "icon down");
      });
  desktop.shortcuts->set_handler([&](const Shortcut& shortcut, ShortcutState state) {
    seen.push_back(shortcut_name(shortcut) + (state == ShortcutState::pressed ? " down" : " up"));
  });
  (void)desktop.shortcuts->register_shortcut({kControl | kShift, "R"});

  // Each command is one line. F6 was never registered, so its key reaches no handler, and the
  // unknown "bogus" is only written to the journal.
  std::istringstream commands(
      "tray quit\ntray-click\nkey Ctrl+Shift+R\nkey F6\nclose main\nclose panel-a\nbogus\n");
  play_commands(app, desktop, commands);
  app->request_exit(0);
  app->run([](const AppHandle&, const RunEvent&) {});

  // A tray click gives down then up, and each key gives a press then a release.
  EXPECT_THAT(seen, ElementsAre("tray quit", "icon down", "icon up", "Ctrl+Shift+R down", "Ctrl+Shift+R up",
                                "close main", "close panel-a"));
  EXPECT_TRUE(desktop.windows->find("main"));
  EXPECT_FALSE(desktop.windows->find("panel-a"));
  EXPECT_TRUE(desktop.journal->contains("command not understood: bogus"));
}

}  // namespace
}  // namespace tolvek
