/*
 * Tests headless windows, tray, shortcuts and monitors, each of which writes its operations as
 * lines in a HeadlessJournal. The journal also decides failures: set_failing fails the operations
 * whose line begins with the given text, a failed one is recorded with "(failed)", and the
 * object's state stays as before. url_of and text_of read back what the operations left.
 */
#include <gtest/gtest.h>

#include "platform/headless/headless_monitors.hpp"
#include "platform/headless/headless_shortcuts.hpp"
#include "platform/headless/headless_tray.hpp"
#include "platform/headless/headless_windows.hpp"

namespace tolvek {
namespace {

WindowOptions labelled(const std::string& label, const std::string& url = "") {
  WindowOptions options;
  options.label = label;
  options.url = url;
  return options;
}

TEST(HeadlessDesktop, AFailureSwitchFailsOnlyTheMatchingOperations) {
  HeadlessJournal journal;
  HeadlessWindows windows(journal);
  ASSERT_TRUE(windows.build(labelled("main", kEmbeddedStartPage)).ok());
  // Only lines starting "window main navigate" fail, so show on the same window still succeeds.
  journal.set_failing("window main navigate");
  auto main = windows.find("main");
  EXPECT_FALSE(main->navigate("http://127.0.0.1:47811").ok());
  EXPECT_TRUE(main->show().ok());
  // The failed navigate left the start page in place.
  EXPECT_EQ(windows.url_of("main"), kEmbeddedStartPage);
  journal.set_failing("window main navigate", false);
  EXPECT_TRUE(main->navigate("http://127.0.0.1:47811").ok());
  EXPECT_EQ(windows.url_of("main"), "http://127.0.0.1:47811");
  EXPECT_TRUE(journal.contains("window main navigate http://127.0.0.1:47811 (failed)"));
}

TEST(HeadlessDesktop, TheJournalKeepsItsNewestLinesOnly) {
  std::vector<std::string> sunk;
  // A cap of 3 keeps the three newest lines, while the sink sees every line as it is recorded.
  HeadlessJournal journal(3);
  journal.set_sink([&](const std::string& line) { sunk.push_back(line); });
  for (int i = 1; i <= 5; ++i) (void)journal.record("line " + std::to_string(i));
  EXPECT_EQ(journal.lines(), (std::vector<std::string>{"line 3", "line 4", "line 5"}));
  EXPECT_FALSE(journal.contains("line 2"));
  EXPECT_EQ(sunk.size(), 5u);
}

TEST(HeadlessDesktop, ACloseRequestIsRefusedOnlyByItsHandler) {
  HeadlessJournal journal;
  HeadlessWindows windows(journal);
  (void)windows.build(labelled("main"));
  (void)windows.build(labelled("panel-a"));
  windows.set_event_handler([](const WindowEvent& event) {
    if (event.kind == WindowEvent::Kind::close_requested && event.label == "main")
      *event.prevent_close = true;
  });
  // request_close returns true when the handler refused. An unrefused window is removed, so find
  // then gives nothing.
  EXPECT_TRUE(windows.request_close("main"));
  EXPECT_FALSE(windows.request_close("panel-a"));
  EXPECT_TRUE(windows.find("main"));
  EXPECT_FALSE(windows.find("panel-a"));
  EXPECT_FALSE(windows.build(labelled("main")).ok()) << "labels are unique";
}

TEST(HeadlessDesktop, DestroyedWindowsRefuseFurtherOperations) {
  HeadlessJournal journal;
  HeadlessWindows windows(journal);
  auto window = windows.build(labelled("panel-a")).value();
  EXPECT_TRUE(window->destroy().ok());
  // After destroy, actions fail and queries come back empty.
  EXPECT_FALSE(window->show().ok());
  EXPECT_FALSE(window->inner_size().has_value());
}

TEST(HeadlessDesktop, TrayAndShortcutsDeliverInjectedEventsOnceBuilt) {
  HeadlessJournal journal;
  HeadlessTray tray(journal);
  std::vector<std::string> chosen;
  tray.choose("quit");  // before the tray exists
  auto made = tray.make_item("open", "Open Tolvek");
  ASSERT_TRUE(made.ok());
  auto open = made.value();
  ASSERT_TRUE(tray.make_menu({open}).ok());
  TrayOptions options;
  options.id = "tolvek";
  ASSERT_TRUE(tray.build(
                      options, [&](const std::string& id) { chosen.push_back(id); }, nullptr)
                  .ok());
  tray.choose("open");
  // The earlier choice of quit was dropped, so only open reached the handler.
  EXPECT_EQ(chosen, std::vector<std::string>{"open"});
  (void)open->set_text("Abrir Tolvek");
  // set_text changes the text the tray reports for that item.
  EXPECT_EQ(tray.text_of("open"), "Abrir Tolvek");

  HeadlessShortcuts shortcuts(journal);
  int presses = 0;
  shortcuts.set_handler(
      [&](const Shortcut&, ShortcutState state) { presses += state == ShortcutState::pressed; });
  journal.set_failing("shortcut register F6");
  // The failed registration leaves F6 unregistered, so its press reaches no handler and only
  // Ctrl+Shift+R counts.
  EXPECT_FALSE(shortcuts.register_shortcut({0, "F6"}).ok());
  EXPECT_TRUE(shortcuts.register_shortcut({kControl | kShift, "R"}).ok());
  shortcuts.key({0, "F6"}, ShortcutState::pressed);
  shortcuts.key({kControl | kShift, "R"}, ShortcutState::pressed);
  EXPECT_EQ(presses, 1);
  EXPECT_TRUE(journal.contains("shortcut register Ctrl+Shift+R"));
}

TEST(HeadlessDesktop, HasNoMonitorsUnlessSet) {
  HeadlessJournal journal;
  HeadlessMonitors monitors(journal);
  // The list starts empty and set replaces it; a failing switch fails list as it does any other
  // operation.
  EXPECT_TRUE(monitors.list().value().empty());
  monitors.set({Monitor{"one", 0, 0, 1920, 1080, 1.0}});
  EXPECT_EQ(monitors.list().value().size(), 1u);
  journal.set_failing("monitors list");
  EXPECT_FALSE(monitors.list().ok());
}

}  // namespace
}  // namespace tolvek
