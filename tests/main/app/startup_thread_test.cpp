/*
 * Checks StartupThread against a ShellFixture whose core answers or fails from a script, whose
 * clock moves only by recorded sleeps or explicit advances, and whose window, tray, overlay and
 * update fakes record each call. The tests drive the thread in the order it is used:
 * wait_for_core, then finish_startup, then apply_layout or watch_turn once per turn, while run
 * strings them together until an exit. From the pause counts below, the start-up wait pauses 250
 * ms between attempts (180 pauses make 45 s). Layouts carry a revision, panels, a hidden flag, a
 * toggle counter and an update-asks counter, and the first layout only records the two counters as
 * baselines.
 */
#include "main/app/startup_thread.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "main/app/setup_app.hpp"
#include "support/shell/shell_fixture.hpp"

namespace tolvek {
namespace {

using namespace std::chrono_literals;
using test::layout_of;
using test::panel_of;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

struct StartupThreadTest : ::testing::Test {
  test::ShellFixture f;
  // Declared after f so that the fixture, and with it f.context, is built before the thread that
  // keeps using it.
  StartupThread thread{f.context};

  // Finished start-up with a core that answers from now on.
  void started() {
    f.core.answer(layout_of(0));
    // ASSERT_TRUE here ends only this helper, so each test calls it before relying on a started
    // thread.
    ASSERT_TRUE(thread.wait_for_core());
    thread.finish_startup();
    f.core.layouts.clear();  // it goes on answering that layout
  }
};

TEST_F(StartupThreadTest, ACoreThatAnswersAtOnceIsNotWaitedFor) {
  f.core.answer(layout_of(1));
  EXPECT_TRUE(thread.wait_for_core());
  EXPECT_TRUE(f.clock.sleeps.empty());
  thread.finish_startup();
  EXPECT_THAT(f.log(), ElementsAre("core answered"));
}

TEST_F(StartupThreadTest, WaitsMoreThan45SecondsThenGivesUpLeavingTheMessage) {
  (void)f.windows.build(main_window_options());
  f.core.fail();  // every attempt fails at once
  EXPECT_FALSE(thread.wait_for_core());
  // The attempt at exactly 45 s (after 180 pauses) is still followed by one more.
  EXPECT_EQ(f.clock.sleeps.size(), 181u);
  // Attempts come at 0, 0.25 s and so on up to 45 s, which is 181 reads, then one more after the
  // 181st pause at 45.25 s, which gives up: 182 reads.
  EXPECT_EQ(f.core.fetches, 182);
  EXPECT_THAT(f.log(), ElementsAre("the core never answered"));
  EXPECT_TRUE(f.journal.contains(
      "window main eval document.getElementById('message').textContent = \"Tolvek didn't start. Close it and "
      "open it again.\""));
}

TEST_F(StartupThreadTest, ACoreThatFirstAnswersAt44SecondsStartsNormally) {
  // At 250 ms a pause, 176 pauses make 44 s, still inside the 45 s limit.
  f.core.fail(176);  // 176 pauses: 44 s
  f.core.answer(layout_of(1));
  EXPECT_TRUE(thread.wait_for_core());
  EXPECT_EQ(f.clock.since_start(), 44s);
}

TEST_F(StartupThreadTest, FinishingTheStartUpLocalisesTheTrayAndPointsTheMainWindowAtTheCore) {
  ASSERT_TRUE(setup_app(f.context, {}).ok());
  struct Case {
    std::optional<std::string> body;
    bool spanish;
  };
  // Only a lowercase "es" tag or one starting "es-" turns Spanish; a number, bad JSON or a
  // top-level array fall back to English. Nesting 128 arrays in the object is rejected while 127
  // still parse, and nullopt stands for a failed language read.
  const Case cases[] = {
      {R"({"language":"es-ES"})", true},
      {R"({"language":"es"})", true},
      {R"({"language":"ES"})", false},
      {R"({"language":"e"})", false},
      {R"({"language":5})", false},
      {"not json", false},
      {R"(["es"])", false},
      {R"({"language":"es","deep":)" + std::string(128, '[') + std::string(128, ']') + "}", false},
      {R"({"language":"es","deep":)" + std::string(127, '[') + std::string(127, ']') + "}", true},
      {std::nullopt, false}};
  for (const auto& c : cases) {
    f.core.language_body = c.body;
    // The same thread finishes start-up again for every case, so a case that is not Spanish must
    // switch the tray back to English after a Spanish one.
    thread.finish_startup();
    EXPECT_EQ(f.tray.text_of("open"), c.spanish ? "Abrir Tolvek" : "Open Tolvek")
        << c.body.value_or("failure");
    EXPECT_EQ(f.tray.text_of("quit"), c.spanish ? "Cerrar Tolvek" : "Close Tolvek");
  }
  EXPECT_EQ(f.windows.url_of("main"), "http://127.0.0.1:47811");
  // Each finish_startup reports the update key once, ten cases giving ten reports.
  EXPECT_EQ(f.updates.key_reports, static_cast<int>(std::size(cases)));
  EXPECT_EQ(f.overlays.calls.back(), "post shown");
}

TEST_F(StartupThreadTest, ATrayNothingShowsYetIsKeptForALaterTrayAndTheLogSaysSo) {
  f.journal.set_failing("tray shown");
  ASSERT_TRUE(setup_app(f.context, {}).ok());
  EXPECT_THAT(f.log(), Contains("tray icon not available: switched to fail: tray shown"));
  // Its texts still follow the core's language, for when a tray shows it.
  f.core.language_body = R"({"language":"es"})";
  thread.finish_startup();
  EXPECT_EQ(f.tray.text_of("open"), "Abrir Tolvek");
  EXPECT_EQ(f.tray.text_of("quit"), "Cerrar Tolvek");
}

TEST_F(StartupThreadTest, ATrayThatCannotBeBuiltLeavesNoItemsToLocalise) {
  f.journal.set_failing("tray build");
  ASSERT_TRUE(setup_app(f.context, {}).ok());
  EXPECT_THAT(f.log(), Contains("tray icon not available: switched to fail: tray build tolvek tooltip=Tolvek "
                                "icon=none menu_on_left_click=off"));
  // A build failure leaves the shared tray item slot empty, so there is nothing for a later
  // localisation to rename.
  EXPECT_FALSE(f.shell.tray_items.lock()->has_value());
}

TEST_F(StartupThreadTest, TheFirstLayoutAppliesEveryPanelAndOnlySetsTheBaselines) {
  started();
  f.shell.overlays_hidden = false;
  // The hidden flag is true and the counters are 7 and 9, but as the first layout it only sets
  // baselines: no hide and no update cycle follow.
  thread.apply_layout(layout_of(0, {panel_of("a", true), panel_of("b", false)}, true, 7, 9));
  EXPECT_THAT(f.overlays.calls, ElementsAre("post shown", "open a"));
  EXPECT_EQ(f.shell.seen_toggles.load(), 7u);
  EXPECT_EQ(f.flags.last_update_asks.load(), 9u);
  EXPECT_EQ(f.updates.cycles, 0);
  EXPECT_FALSE(f.flags.update_running.load());
}

TEST_F(StartupThreadTest, TheHiddenFlagIsFollowedOnlyWhenTheToggleCounterMoved) {
  started();
  // Toggle counter 3 becomes the baseline; the following layouts compare against it.
  thread.apply_layout(layout_of(1, {}, false, 3));
  thread.apply_layout(layout_of(1, {}, true, 3));  // counter still: nothing
  EXPECT_THAT(f.overlays.calls, Not(Contains("hide")));
  thread.apply_layout(layout_of(1, {}, false, 4));  // moved, but already shown
  EXPECT_THAT(f.overlays.calls, Not(Contains("hide")));
  thread.apply_layout(layout_of(1, {}, true, 5));
  EXPECT_EQ(f.overlays.calls.back(), "hide");
  EXPECT_TRUE(f.shell.overlays_hidden.load());
}

TEST_F(StartupThreadTest, ShowingAgainReappliesTheWholeLayoutInTheSameTurn) {
  started();
  const auto panels = std::vector<Panel>{panel_of("a", true)};
  f.shell.overlays_hidden = true;
  // Overlays are already hidden, so visible panel a gets no window yet.
  thread.apply_layout(layout_of(4, panels, true, 1));
  EXPECT_FALSE(f.windows.find("panel-a")) << "no window while hidden";
  // Toggles move from 1 to 2 with hidden false: the show and the opening of a happen in this one
  // call even though revision 4 was already applied.
  thread.apply_layout(layout_of(4, panels, false, 2));  // same revision
  EXPECT_THAT(f.overlays.calls, ElementsAre("post shown", "show", "open a"));
  EXPECT_TRUE(f.windows.find("panel-a"));
}

TEST_F(StartupThreadTest, ANewRevisionMovesDestroysAndLeavesWindowsAsTheTableSays) {
  started();
  thread.apply_layout(layout_of(1, {panel_of("a", true), panel_of("b", true), panel_of("c", true)}));
  // A repeated revision is skipped entirely, so the new 99,99 geometry is never applied.
  thread.apply_layout(layout_of(1, {panel_of("a", true, 99, 99)}));  // same revision: untouched
  EXPECT_FALSE(f.journal.contains("window panel-a position 99,99"));
  // Revision 2: a is moved and sized, b turns invisible and is destroyed, c is absent and keeps
  // its window, and d is invisible and never built.
  thread.apply_layout(layout_of(2, {panel_of("a", true, 5, -6), panel_of("b", false), panel_of("d", false)}));
  EXPECT_TRUE(f.journal.contains("window panel-a position 5,-6"));
  EXPECT_TRUE(f.journal.contains("window panel-a size 300x200"));
  EXPECT_FALSE(f.windows.find("panel-b"));
  EXPECT_TRUE(f.windows.find("panel-c")) << "a panel missing from the layout keeps its window";
  EXPECT_FALSE(f.windows.find("panel-d"));
  EXPECT_THAT(f.overlays.calls, ElementsAre("post shown", "open a", "open b", "open c"));
}

TEST_F(StartupThreadTest, PlacingIsReadOnceForThePanelsItOpens) {
  started();
  f.shell.placing = true;
  thread.apply_layout(layout_of(1, {panel_of("a", true)}));
  EXPECT_EQ(f.overlays.calls.back(), "open a placing");
}

TEST_F(StartupThreadTest, MovedPanelsArePostedOnceAndTheirRevisionKeepsWindowsInPlace) {
  started();
  thread.apply_layout(layout_of(11, {panel_of("a", true)}));
  f.shell.moved_panels.lock()->emplace("a", PanelGeometry{-5, 7, 320, 240});
  // The core answers the post with revision 12, the same revision as the layout it serves next, so
  // that layout does not move the window back to 0,0.
  f.core.posted_revision = 12;
  f.core.answer(layout_of(12, {panel_of("a", true, 0, 0)}));
  ASSERT_TRUE(thread.watch_turn());
  ASSERT_EQ(f.core.posts.size(), 1u);
  EXPECT_EQ(f.core.posts[0], nlohmann::json::parse(R"({"panel":"a","x":-5,"y":7,"width":320,"height":240})"));
  EXPECT_FALSE(f.journal.contains("window panel-a position 0,0")) << "not moved back";
  EXPECT_TRUE(f.shell.moved_panels.lock()->empty());
  // The single watch_turn made one monitor report.
  EXPECT_EQ(f.overlays.monitor_reports, 1);

  // A failed post is dropped, not tried again.
  f.shell.moved_panels.lock()->emplace("a", PanelGeometry{1, 1, 1, 1});
  // With no posted revision the post fails; two later turns still add just one post, so the failed
  // geometry is not kept for a retry.
  f.core.posted_revision.reset();
  thread.watch_turn();
  thread.watch_turn();
  EXPECT_EQ(f.core.posts.size(), 2u);
}

TEST_F(StartupThreadTest, UpdateCyclesStartOnlyWhenTheAsksCounterRises) {
  started();
  struct Case {
    std::vector<std::uint64_t> asks;
    bool key;
    int cycles;
  };
  // A rise is measured against the last value seen: in 6, 3, 4 the drop to 3 starts nothing and
  // the step to 4 starts one cycle. Without the key no cycle starts, and the fake leaves
  // update_running set, so in 5, 6, 7 the rise to 7 finds a cycle running.
  const Case cases[] = {{{5, 5}, true, 0},
                        {{5, 6}, true, 1},
                        {{6, 3, 4}, true, 1},
                        {{5, 6}, false, 0},
                        {{5, 6, 7}, true, 1}};  // the second rise finds a cycle running
  for (const auto& c : cases) {
    // Resetting to kNoBaseline makes each case's first asks value a fresh baseline.
    f.flags.last_update_asks = kNoBaseline;
    f.flags.update_running = false;
    f.updates.cycles = 0;
    f.updates.key_present = c.key;
    for (auto asks : c.asks) thread.apply_layout(layout_of(1, {}, false, 0, asks));
    EXPECT_EQ(f.updates.cycles, c.cycles) << ::testing::PrintToString(c.asks) << " key " << c.key;
  }
}

TEST_F(StartupThreadTest, ClosesWhenNoLayoutCameForMoreThan3Seconds) {
  started();
  f.core.fail();
  f.clock.advance(3s);
  EXPECT_TRUE(thread.watch_turn()) << "exactly 3 s does not count";
  EXPECT_TRUE(f.exits.empty());
  f.clock.advance(1ms);
  // At 3.001 s since the last good read the turn fails, exit 0 is requested and the log names the
  // read's URL and its error.
  EXPECT_FALSE(thread.watch_turn());
  EXPECT_THAT(f.exits, ElementsAre(0));
  EXPECT_EQ(f.log().back(), "core gone (http://127.0.0.1:47811/api/layout: Connection Failed): closing");
}

TEST_F(StartupThreadTest, NeverClosesWhileAnUpdateInstalls) {
  started();
  f.core.fail();
  f.flags.update_installing = true;
  f.clock.advance(60s);
  // Sixty seconds without a layout still keep the thread going while an install runs.
  EXPECT_TRUE(thread.watch_turn());
  EXPECT_TRUE(f.exits.empty());
}

TEST_F(StartupThreadTest, AGoodReadRestartsTheCoreGoneTime) {
  started();
  // Turns at 2 s fail, at 4 s answer and at 6 s fail again; the last failure is only 2 s after the
  // answer at 4 s, so nothing closes.
  f.core.fail(1);
  f.core.answer(layout_of(1));
  f.core.fail();
  f.clock.advance(2s);
  EXPECT_TRUE(thread.watch_turn());
  f.clock.advance(2s);
  EXPECT_TRUE(thread.watch_turn());  // answered
  f.clock.advance(2s);
  EXPECT_TRUE(thread.watch_turn());
  EXPECT_TRUE(f.exits.empty());
}

TEST_F(StartupThreadTest, TheWholeThreadPausesBetweenTurnsAndEndsWithTheExit) {
  f.core.answer(layout_of(1));
  f.core.answer(layout_of(1));
  f.core.fail();
  f.core.failure_cost = 2s;  // each failed read takes its whole time-out
  thread.run();
  EXPECT_THAT(f.exits, ElementsAre(0));
  // The wait and the first turn answer at 0 s; the read failing at 2.4 s is
  // within 3 s of that, the one failing at 4.8 s is not.
  EXPECT_EQ(f.clock.sleeps, (std::vector<std::chrono::milliseconds>{400ms, 400ms}));
  // Two reads answer and two fail, and the exit turn is not followed by a pause, leaving two
  // sleeps.
  EXPECT_EQ(f.core.fetches, 4);
}

}  // namespace
}  // namespace tolvek
