/*
 * Tests PanelWindows over headless windows, a scripted core and a fake clock: how panel windows
 * open, let the mouse through or take drags, answer the close button, record moves while placing,
 * and hide and show. It also tests how ShortcutActions drives them. The fixture sends every window
 * event to panels_ and queues whatever is handed to a thread starter, so a test decides when those
 * bodies run through run_threads. new_journal returns only the window calls made since its last
 * read, so each step can be checked on its own.
 */
#include "main/overlays/panel_windows.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <mutex>
#include <vector>

#include "base/log.hpp"
#include "main/overlays/monitor_report.hpp"
#include "main/overlays/placing_script.hpp"
#include "main/overlays/shortcut_actions.hpp"
#include "platform/headless/headless_journal.hpp"
#include "platform/headless/headless_windows.hpp"
#include "support/appdata/temp_appdata.hpp"
#include "support/http/http_server.hpp"
#include "support/shell/fake_clock.hpp"
#include "support/shell/scripted_core.hpp"

namespace tolvek {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Every list call fails, so the report built in the fixture gets no monitors from it.
class NoMonitors final : public Monitors {
 public:
  Result<std::vector<Monitor>> list() override { return Failure{"none"}; }
};

WindowOptions main_window() {
  WindowOptions options;
  options.label = "main";
  return options;
}

// Every test panel shares the position 10,20 and the size 300x200; only the id and the page path
// vary.
Panel panel(const std::string& id, const std::string& path = "/overlay/fuel") {
  return Panel{id, path, 10, 20, 300, 200, true};
}

class PanelWindowsTest : public ::testing::Test {
 protected:
  // Starts from reset_log and routes each event of windows_ into panels_, so moves, resizes and
  // close requests made through windows_ reach the code under test.
  void SetUp() override {
    reset_log();
    windows_.set_event_handler([this](const WindowEvent& event) { panels_.on_window_event(event); });
  }

  // Runs the threads the panels started, in order, as the test's own turn.
  void run_threads() {
    // Emptying threads_ before running means a body that queues another thread adds it for the
    // next call, not to the vector being walked.
    auto bodies = std::exchange(threads_, {});
    for (auto& body : bodies) body();
  }

  // The journal lines recorded since the last call.
  std::vector<std::string> new_journal() {
    auto lines = journal_.lines();
    // seen_ counts the lines already handed out, so the slice starts after them and seen_ then
    // moves to the end.
    std::vector<std::string> fresh(lines.begin() + static_cast<std::ptrdiff_t>(seen_), lines.end());
    seen_ = lines.size();
    return fresh;
  }

  std::string log() const { return test::read_file(appdata_.log_file()); }

  test::TempAppData appdata_;
  Shell shell_;
  HeadlessJournal journal_;
  HeadlessWindows windows_{journal_};
  NoMonitors monitors_;
  test::FakeClock clock_;
  test::ScriptedCore core_{clock_};
  MonitorReport report_{monitors_, clock_, core_};
  std::vector<std::function<void()>> threads_;
  // Members are built in declaration order, so shell_, windows_, core_ and report_ exist before
  // panels_ takes them. Its thread starter only queues the body, which keeps the posts it starts
  // on the test's thread and idle until run_threads.
  PanelWindows panels_{shell_, windows_, core_, report_,
                       [this](std::function<void()> body) { threads_.push_back(std::move(body)); }};
  std::size_t seen_ = 0;
};

TEST(PanelWindowOptions, EverySettingOfAPanelWindow) {
  const WindowOptions options =
      panel_window_options(Panel{"fuel", "/overlay/fuel", -40, 25, 320, 180, true}, "http://core/x", true);
  EXPECT_EQ(options.label, "panel-fuel");
  EXPECT_EQ(options.url, "http://core/x");
  EXPECT_EQ(options.title, "Tolvek \xC2\xB7 fuel");
  ASSERT_TRUE(options.inner_size && options.position);
  EXPECT_EQ(options.inner_size->width, 320.0);
  EXPECT_EQ(options.inner_size->height, 180.0);
  EXPECT_EQ(options.position->x, -40.0);
  EXPECT_EQ(options.position->y, 25.0);
  EXPECT_FALSE(options.min_inner_size);
  EXPECT_TRUE(options.transparent);
  EXPECT_FALSE(options.decorations);
  EXPECT_TRUE(options.always_on_top);
  EXPECT_FALSE(options.focused);
  EXPECT_TRUE(options.resizable);
  EXPECT_TRUE(options.skip_taskbar);
  EXPECT_FALSE(options.shadow);
  EXPECT_TRUE(options.visible);
  EXPECT_TRUE(options.drag_drop);
  EXPECT_EQ(options.initialization_script, placing_script(true));
  EXPECT_EQ(options.browser_arguments,
            "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
            "--autoplay-policy=no-user-gesture-required");
  // The length is pinned as well, so an added or dropped character anywhere in the arguments fails
  // here.
  EXPECT_EQ(options.browser_arguments.size(), 105u);
  // The third argument alone picks which placing script the page starts with.
  EXPECT_EQ(panel_window_options(panel("a"), "u", false).initialization_script, placing_script(false));
}

TEST_F(PanelWindowsTest, AWindowLetsTheMouseThroughUnlessPlacingWhenAPressDragsIt) {
  panels_.open_panel_window(panel("a"), false);
  panels_.open_panel_window(panel("b", "/overlay/b?x=1"), true);
  const auto lines = new_journal();
  // Opening without placing gives two lines: the build and pass-through on. Opening while placing
  // gives three: the build, pass-through off and drag by press on. Two panels therefore make five.
  ASSERT_EQ(lines.size(), 5u);
  // The page address is the scripted core's base joined with the panel's path, query included.
  EXPECT_THAT(lines[0], HasSubstr("window build panel-a url=http://127.0.0.1:47811/overlay/fuel "));
  EXPECT_EQ(lines[1], "window panel-a ignore_cursor on");
  EXPECT_THAT(lines[2], HasSubstr("window build panel-b url=http://127.0.0.1:47811/overlay/b?x=1 "));
  EXPECT_EQ(lines[3], "window panel-b ignore_cursor off");
  EXPECT_EQ(lines[4], "window panel-b dragged_by_press on");
}

TEST_F(PanelWindowsTest, OpenFailuresAreLoggedAndShownOnThePage) {
  ASSERT_TRUE(windows_.build(main_window()).ok());
  // set_failing makes each later operation whose journal line begins with that text fail.
  // Panel-a's build fails, while panel-b is built but its pass-through call fails.
  journal_.set_failing("window build panel-a");
  journal_.set_failing("window panel-b ignore_cursor");
  panels_.open_panel_window(panel("a"), false);
  panels_.open_panel_window(panel("b"), false);
  // This path would move the host, so panel_page_url refuses it and no window is built at all.
  panels_.open_panel_window(panel("evil", "@host.example/x"), false);

  EXPECT_THAT(log(), HasSubstr("] panel a could not open: switched to fail: window build panel-a"));
  EXPECT_THAT(log(),
              HasSubstr("] panel b could not open: switched to fail: window panel-b ignore_cursor on\n"));
  EXPECT_THAT(log(), HasSubstr("] panel evil could not open: its page is not on the core's address\n"));
  EXPECT_FALSE(windows_.find("panel-evil"));
  // The reason is also shown in the main window's page by setting the text of its 'message'
  // element, which is why main is built first.
  EXPECT_TRUE(journal_.contains(
      "window main eval document.getElementById('message').textContent = \"Panel evil could not open: "
      "its page is not on the core's address\""));
  // A window whose pass-through failed got no handler: its close is not refused.
  ASSERT_TRUE(windows_.find("panel-b"));
  EXPECT_FALSE(windows_.request_close("panel-b"));
  EXPECT_THAT(core_.posts, IsEmpty());
}

TEST_F(PanelWindowsTest, TheCloseButtonAsksTheCoreAndKeepsTheWindow) {
  panels_.open_panel_window(panel("a"), false);
  // True means the close was refused: the window stays, and the core is asked to mark panel a not
  // visible.
  EXPECT_TRUE(windows_.request_close("panel-a"));
  EXPECT_TRUE(windows_.find("panel-a"));
  EXPECT_THAT(core_.posts, ElementsAre(nlohmann::json{{"panel", "a"}, {"visible", false}}));
  // Another window's close is none of this handler's business.
  ASSERT_TRUE(windows_.build(main_window()).ok());
  // main has no panel handler, so its close goes through and posts nothing.
  EXPECT_FALSE(windows_.request_close("main"));
  EXPECT_EQ(core_.posts.size(), 1u);
}

TEST_F(PanelWindowsTest, ALateEventOfADestroyedWindowLeavesTheNewWindowOfItsLabelAlone) {
  panels_.open_panel_window(panel("a"), false);
  const auto old_window = windows_.find("panel-a");
  ASSERT_TRUE(old_window);
  ASSERT_TRUE(old_window->destroy().ok());
  panels_.open_panel_window(panel("a"), false);
  // Rebuilding the label after destroy gives a different window object under the same label.
  ASSERT_NE(windows_.find("panel-a"), old_window);

  // The old window's events arrive after the new window opened.
  for (const auto kind : {WindowEvent::Kind::destroyed, WindowEvent::Kind::close_requested}) {
    // These events name the old window object. The handler has to compare the window, not the
    // label; otherwise the destroyed event would remove the new window's handler and the close
    // request would post for it.
    panels_.on_window_event({old_window, "panel-a", kind, {}, {}, std::make_shared<bool>(false)});
  }
  EXPECT_THAT(core_.posts, IsEmpty());

  // The new window's handler is still in place.
  EXPECT_TRUE(windows_.request_close("panel-a"));
  EXPECT_THAT(core_.posts, ElementsAre(nlohmann::json{{"panel", "a"}, {"visible", false}}));
}

TEST_F(PanelWindowsTest, MovesAreRecordedOnlyWhilePlacing) {
  panels_.open_panel_window(panel("a"), false);
  // Not placing: the move reaches panels_, but nothing is recorded.
  windows_.move("panel-a", {301, 149});
  EXPECT_TRUE(shell_.moved_panels.lock()->empty());

  panels_.switch_placing_on();
  windows_.move("panel-a", {-301, 149});
  windows_.resize("panel-a", {450, 300});
  // moved_panels keeps one geometry per panel id, so the move and the resize land in one entry,
  // unchanged at scale 1.
  auto moved = shell_.moved_panels.take();
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved.at("a"), (PanelGeometry{-301, 149, 450, 300}));

  // On a monitor scaled 1.5 the core hears logical pixels; the last move wins.
  windows_.set_scale("panel-a", 1.5);
  windows_.move("panel-a", {0, 0});
  windows_.move("panel-a", {301, 149});
  moved = shell_.moved_panels.take();
  ASSERT_EQ(moved.size(), 1u);
  // 301 / 1.5 = 200.67 rounds to 201 and 149 / 1.5 = 99.33 rounds to 99, while the earlier 450x300
  // size becomes 300x200.
  EXPECT_EQ(moved.at("a"), (PanelGeometry{201, 99, 300, 200}));
}

TEST_F(PanelWindowsTest, HideAndShowActOnPanelWindowsAndTellTheCore) {
  ASSERT_TRUE(windows_.build(main_window()).ok());
  panels_.open_panel_window(panel("a"), false);
  // Drops the build lines so the hide is checked on its own.
  new_journal();
  shell_.seen_revision = 5;
  panels_.hide_overlays();
  // Hiding first ends placing on each panel window (pass-through on, drag off, the page told),
  // then hides it; main gets none of these calls.
  EXPECT_THAT(new_journal(),
              ElementsAre("window panel-a ignore_cursor on", "window panel-a dragged_by_press off",
                          "window panel-a eval " + placing_script(false), "window panel-a hide"));
  EXPECT_TRUE(shell_.overlays_hidden);
  EXPECT_EQ(shell_.seen_revision, 5u);

  panels_.show_overlays();
  EXPECT_THAT(new_journal(), ElementsAre("window panel-a show"));
  EXPECT_FALSE(shell_.overlays_hidden);
  // Hiding left seen_revision at 5, while showing resets it to kNoBaseline.
  EXPECT_EQ(shell_.seen_revision, kNoBaseline);

  EXPECT_THAT(core_.overlays_posted, IsEmpty());  // told on threads of their own
  core_.overlays_fail = true;
  // With overlays_fail set, both posts still run (hidden true, then shown false), and the failure
  // is logged with the core's overlays address.
  run_threads();
  EXPECT_THAT(core_.overlays_posted, ElementsAre(true, false));
  EXPECT_THAT(log(), HasSubstr("] overlays: http://127.0.0.1:47811/api/overlays: Connection Failed\n"));
}

TEST_F(PanelWindowsTest, F6StepsShownPlacingHiddenShown) {
  ShortcutActions actions(
      shell_, panels_, [this](std::function<void()> body) { threads_.push_back(body); }, core_);
  panels_.open_panel_window(panel("a"), false);
  new_journal();
  const Shortcut f6{0, "F6"};

  // Presses step through shown, placing, hidden and shown again, while releases do nothing.
  // Entering placing changes the windows only and queues no thread.
  actions.on_global_shortcut(f6, ShortcutState::pressed);
  EXPECT_TRUE(shell_.placing);
  EXPECT_THAT(new_journal(),
              ElementsAre("window panel-a ignore_cursor off", "window panel-a dragged_by_press on",
                          "window panel-a eval " + placing_script(true)));
  EXPECT_THAT(threads_, IsEmpty());  // placing is not reported

  actions.on_global_shortcut(f6, ShortcutState::released);
  EXPECT_THAT(new_journal(), IsEmpty());

  // Leaving placing goes straight to hidden, with the same four calls hide_overlays makes.
  actions.on_global_shortcut(f6, ShortcutState::pressed);
  EXPECT_FALSE(shell_.placing);
  EXPECT_TRUE(shell_.overlays_hidden);
  EXPECT_THAT(new_journal(),
              ElementsAre("window panel-a ignore_cursor on", "window panel-a dragged_by_press off",
                          "window panel-a eval " + placing_script(false), "window panel-a hide"));

  actions.on_global_shortcut(f6, ShortcutState::pressed);
  EXPECT_FALSE(shell_.placing);
  EXPECT_FALSE(shell_.overlays_hidden);
  // Back and letting the mouse through, as hiding left it.
  EXPECT_THAT(new_journal(), ElementsAre("window panel-a show"));

  // The two queued posts come from the hide and the show, in that order.
  run_threads();
  EXPECT_THAT(core_.overlays_posted, ElementsAre(true, false));
}

TEST_F(PanelWindowsTest, OtherModifiersAndKeysDoNothing) {
  ShortcutActions actions(
      shell_, panels_, [this](std::function<void()> body) { threads_.push_back(body); }, core_);
  panels_.open_panel_window(panel("a"), false);
  new_journal();
  // Only the exact modifiers count: F6 with Shift or Ctrl, F7, and R with too many, too few or no
  // modifiers all do nothing.
  for (const Shortcut& shortcut :
       {Shortcut{kShift, "F6"}, Shortcut{kControl, "F6"}, Shortcut{0, "F7"},
        Shortcut{kControl | kAlt | kShift, "R"}, Shortcut{kControl, "R"}, Shortcut{0, "R"}}) {
    actions.on_global_shortcut(shortcut, ShortcutState::pressed);
  }
  // The right chord, but released, does nothing either.
  actions.on_global_shortcut({kControl | kShift, "R"}, ShortcutState::released);
  EXPECT_FALSE(shell_.placing);
  EXPECT_FALSE(shell_.overlays_hidden);
  EXPECT_THAT(new_journal(), IsEmpty());
  EXPECT_THAT(threads_, IsEmpty());
}

TEST_F(PanelWindowsTest, NextRivalPostsOnItsOwnThreadAndLogsEachFailure) {
  std::vector<std::string> bodies;
  std::mutex mutex;
  test::TestHttpServer core([&](httplib::Server& s) {
    // The handler runs on the server's threads, so the shared vector is locked.
    s.Post("/api/live", [&](const httplib::Request& request, httplib::Response&) {
      std::lock_guard lock(mutex);
      bodies.push_back(request.body);
    });
  });
  std::string gone;
  {
    test::TestHttpServer closed([](httplib::Server&) {});
    gone = closed.base_url();
  }
  const Shortcut next{kControl | kShift, "R"};
  HttpCoreLink up_core(core.base_url());
  ShortcutActions up(
      shell_, panels_, [this](std::function<void()> body) { threads_.push_back(body); }, up_core);
  up.on_global_shortcut(next, ShortcutState::pressed);
  // The press queues one body and posts nothing until run_threads runs it.
  ASSERT_EQ(threads_.size(), 1u);
  run_threads();
  EXPECT_THAT(bodies, ElementsAre(R"({"next":true})"));

  HttpCoreLink down_core(gone);
  ShortcutActions down(
      shell_, panels_, [this](std::function<void()> body) { threads_.push_back(body); }, down_core);
  down.on_global_shortcut(next, ShortcutState::pressed);
  // Two presses give two posts, so two failures are expected in the log.
  down.on_global_shortcut(next, ShortcutState::pressed);
  run_threads();
  const std::string line = "] next rival: " + gone + "/api/live";
  const std::string text = log();
  std::size_t lines = 0;
  // Searching again from one past each hit counts every occurrence of the line.
  for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++lines;
  EXPECT_EQ(lines, 2u);
  // Failed posts leave placing and hiding as they were.
  EXPECT_FALSE(shell_.placing);
  EXPECT_FALSE(shell_.overlays_hidden);
}

}  // namespace
}  // namespace tolvek
