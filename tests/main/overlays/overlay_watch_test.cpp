// Panel windows as the watch loop drives them from the core's layouts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "main/app/startup_thread.hpp"
#include "main/overlays/monitor_report.hpp"
#include "main/overlays/panel_windows.hpp"
#include "main/overlays/shortcut_actions.hpp"
#include "platform/headless/headless_monitors.hpp"
#include "support/shell/shell_fixture.hpp"

namespace tolvek {
namespace {

using test::layout_of;
using test::panel_of;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Drives real PanelWindows, ShortcutActions and MonitorReport through the fixture's fakes, with a
// ShellContext that swaps those panels in so that StartupThread's layouts reach real panel code.
struct OverlayWatchTest : ::testing::Test {
  test::ShellFixture f;
  HeadlessMonitors monitors{f.journal};
  MonitorReport report{monitors, f.clock, f.core};
  PanelWindows panels{f.shell, f.windows, f.core, report, f.context.start_thread};
  ShortcutActions shortcuts{f.shell, panels, f.context.start_thread, f.core};
  // Built after panels and the other members it names, because members are built in the order they
  // are declared.
  ShellContext context{f.shell,
                       f.windows,
                       f.tray,
                       f.shortcuts,
                       f.context.children,
                       f.core,
                       f.clock,
                       f.flags,
                       f.updates,
                       panels,
                       f.context.request_exit,
                       f.context.stop_vx_force,
                       f.context.start_thread};
  StartupThread thread{context};
  std::size_t seen = 0;

  void SetUp() override {
    // The monitor report has its own tests; here it must not reach for a core.
    f.journal.set_failing("monitors list");
    // Routes window events such as closes and moves to the panels, which is how the close and move
    // tests reach the core.
    f.windows.set_event_handler([this](const WindowEvent& event) { panels.on_window_event(event); });
    f.core.answer(layout_of(0));
    ASSERT_TRUE(thread.wait_for_core());
    thread.finish_startup();
    f.core.layouts.clear();
    // Drops the start-up journal lines so each test sees only its own window operations.
    new_journal();
  }

  // In these tests one press enters placing mode, the next hides the overlays and the next shows
  // them again.
  void press_f6() { shortcuts.on_global_shortcut({0, "F6"}, ShortcutState::pressed); }

  // The window operations since the last call.
  std::vector<std::string> new_journal() {
    const auto lines = f.journal.lines();
    // seen marks how many journal lines were already returned, so only later lines are copied.
    std::vector<std::string> fresh(lines.begin() + static_cast<std::ptrdiff_t>(seen), lines.end());
    seen = lines.size();
    return fresh;
  }
};

TEST_F(OverlayWatchTest, APanelMadeVisibleWhileHiddenOpensAfterShowingAtTheSameRevision) {
  thread.apply_layout(layout_of(2, {panel_of("a", true), panel_of("b", false)}));
  ASSERT_TRUE(f.windows.find("panel-a"));
  press_f6();
  press_f6();  // placing, then hidden
  ASSERT_TRUE(f.shell.overlays_hidden);
  new_journal();

  const Layout both = layout_of(3, {panel_of("a", true), panel_of("b", true)});
  // While hidden, the new revision only moves and sizes the existing window of a; b, now visible,
  // gets no window yet.
  thread.apply_layout(both);
  EXPECT_FALSE(f.windows.find("panel-b"));
  EXPECT_THAT(new_journal(), ElementsAre("window panel-a position 10,20", "window panel-a size 300x200"));

  press_f6();  // shown
  EXPECT_THAT(new_journal(), ElementsAre("window panel-a show"));
  // After showing, the same revision is applied again and opens b: a's position and size come
  // first, then b's build line at index 2 and its ignore_cursor line.
  thread.apply_layout(both);
  const auto opened = new_journal();
  ASSERT_EQ(opened.size(), 4u);
  EXPECT_EQ(opened[0], "window panel-a position 10,20");
  EXPECT_THAT(opened[2], ::testing::StartsWith("window build panel-b url=http://127.0.0.1:47811/panels/b "));
  EXPECT_EQ(opened[3], "window panel-b ignore_cursor on");
}

TEST_F(OverlayWatchTest, AClosedPanelKeepsItsWindowUntilTheCoresNextRevision) {
  const Layout shown = layout_of(4, {panel_of("a", true)});
  thread.apply_layout(shown);
  // Closing the window only posts visible false; the window stays until the core's next revision
  // says so.
  EXPECT_TRUE(f.windows.request_close("panel-a"));
  EXPECT_THAT(f.core.posts, ElementsAre(nlohmann::json{{"panel", "a"}, {"visible", false}}));
  thread.apply_layout(shown);
  EXPECT_TRUE(f.windows.find("panel-a"));

  thread.apply_layout(layout_of(5, {panel_of("a", false)}));
  EXPECT_FALSE(f.windows.find("panel-a"));
}

TEST_F(OverlayWatchTest, PlacedGeometryReachesTheCoreAndIsNotUndoneByItsRevision) {
  thread.apply_layout(layout_of(6, {panel_of("a", true)}));
  press_f6();
  f.windows.move("panel-a", {301, 149});
  f.core.posted_revision = 7;
  // The post answers with revision 7, so this layout at revision 7, still showing the old
  // geometry, causes no window operation at all.
  f.core.answer(layout_of(7, {panel_of("a", true)}));  // the core's stale copy, same revision
  new_journal();
  ASSERT_TRUE(thread.watch_turn());
  EXPECT_THAT(f.core.posts, ElementsAre(nlohmann::json{
                                {"panel", "a"}, {"x", 301}, {"y", 149}, {"width", 300}, {"height", 200}}));
  EXPECT_THAT(new_journal(), IsEmpty());
}

TEST_F(OverlayWatchTest, WindowsOfPanelsMissingFromTheLayoutAreLeftAlone) {
  thread.apply_layout(layout_of(8, {panel_of("a", true), panel_of("b", true)}));
  new_journal();
  // Panel a is absent from revision 9 and keeps its window, and b is only moved and sized.
  thread.apply_layout(layout_of(9, {panel_of("b", true)}));
  EXPECT_TRUE(f.windows.find("panel-a"));
  EXPECT_THAT(new_journal(), ElementsAre("window panel-b position 10,20", "window panel-b size 300x200"));
}

}  // namespace
}  // namespace tolvek
