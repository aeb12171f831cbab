/*
 * Tests the closing sequence on a ShellFixture whose core, clock, threads and exits are recorded.
 * Closing asks the core to quit, polls it every 200 ms until it stops answering or 8 s have passed
 * after the quit post, then stops the force loop and exits with 0. Further tests check that
 * closing starts once per process from any trigger, that a second stop request exits at once, and
 * that the exit hook kills a recorded core.
 */
#include "main/app/closing.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "main/app/setup_app.hpp"
#include "support/shell/shell_fixture.hpp"

namespace tolvek {
namespace {

using namespace std::chrono_literals;
using test::layout_of;
using ::testing::ElementsAre;

TEST(Closing, WithTheCoreDownItClosesWithoutWaiting) {
  test::ShellFixture f;
  // With quit unanswered and every fetch failing, closing logs the failure and exits without a
  // single sleep.
  f.core.quit_answers = false;
  f.core.fail();
  start_closing(f.context);
  f.run_threads();
  EXPECT_THAT(f.log(), ElementsAre("closing: asking the core to stop",
                                   "closing: the core didn't answer (http://127.0.0.1:47811/api/quit: "
                                   "Connection Failed)",
                                   "closing"));
  EXPECT_TRUE(f.clock.sleeps.empty());
  EXPECT_EQ(f.vx_stops, 1);
  EXPECT_THAT(f.exits, ElementsAre(0));
}

TEST(Closing, ACoreThatQuitsEndsThePollAtItsFirstSilence) {
  test::ShellFixture f;
  f.core.answer(layout_of(1));
  f.core.fail();
  start_closing(f.context);
  f.run_threads();
  EXPECT_EQ(f.core.quits, 1);
  EXPECT_EQ(f.core.fetches, 2);
  // One fetch answers, one 200 ms sleep follows, and the failing second fetch ends the poll.
  EXPECT_EQ(f.clock.sleeps, std::vector<std::chrono::milliseconds>{200ms});
  EXPECT_THAT(f.exits, ElementsAre(0));
}

TEST(Closing, ACoreThatIgnoresQuitIsGivenUpAfter8Seconds) {
  test::ShellFixture f;
  f.core.answer(layout_of(1));
  f.core.quit_cost = 2s;  // the 8 s count from after the post
  start_closing(f.context);
  f.run_threads();
  // Answers at 0 s, 0.2 s, ... 8.0 s: the answer at 8 s ends the poll.
  EXPECT_EQ(f.core.fetches, 41);
  // 2 s for the quit post plus 8 s of polling.
  EXPECT_EQ(f.clock.since_start(), 10s);
  EXPECT_EQ(f.log().back(), "closing");
  EXPECT_THAT(f.exits, ElementsAre(0));
}

TEST(Closing, RunsOncePerProcessWhateverStartsIt) {
  test::ShellFixture f;
  f.core.fail();
  ASSERT_TRUE(setup_app(f.context, {}).ok());
  f.threads.clear();  // the start-up thread is not under test here

  WindowEvent close;
  close.label = "main";
  close.prevent_close = std::make_shared<bool>(false);
  on_window_event(f.context, close);
  // The main window's close is prevented; a second close and the tray's quit start no further
  // thread.
  EXPECT_TRUE(*close.prevent_close);
  on_window_event(f.context, close);
  f.tray.choose("quit");
  EXPECT_EQ(f.threads.size(), 1u);
  EXPECT_THAT(f.log(), ElementsAre("core could not start: tolvek-core: not here", "app window closed",
                                   "closing: asking the core to stop", "app window closed"));

  WindowEvent panel_close = close;
  panel_close.label = "panel-a";
  *panel_close.prevent_close = false;
  on_window_event(f.context, panel_close);
  // A panel window's close goes ahead.
  EXPECT_FALSE(*panel_close.prevent_close);
}

TEST(Closing, AStopRequestClosesAsQuitDoesAndASecondEndsAtOnce) {
  test::ShellFixture f;
  f.core.fail();
  on_stop_request(f.context);
  EXPECT_EQ(f.threads.size(), 1u);
  EXPECT_TRUE(f.exits.empty());
  // A second stop request exits with 0 without waiting for the running sequence.
  on_stop_request(f.context);
  EXPECT_EQ(f.threads.size(), 1u);
  EXPECT_THAT(f.exits, ElementsAre(0));
  EXPECT_THAT(f.log(), ElementsAre("closing: asking the core to stop", "closing: stopping at once"));
}

TEST(Closing, TheExitStopsTheForceLoopAndKillsTheCoreEvenWithoutAClosingSequence) {
  test::ShellFixture f;
  struct CountingChild final : ChildHandle {
    explicit CountingChild(int& kills) : kills(kills) {}
    std::int64_t pid() const override { return 42; }
    Result<Unit> kill() override {
      ++kills;
      return Unit{};
    }
    Result<Unit> write(const std::string&) override { return Unit{}; }
    int& kills;
  };
  int kills = 0;
  *f.shell.core_process.lock() = std::make_unique<CountingChild>(kills);
  on_exit(f.context);
  // The second call finds no core recorded, so kills stays at 1, while the force-loop stop and the
  // update exit run on each call.
  on_exit(f.context);  // nothing left to kill
  EXPECT_EQ(kills, 1);
  EXPECT_EQ(f.vx_stops, 2);
  // An installer hand-over under way is ended with the shell.
  EXPECT_EQ(f.updates.shell_exits, 2);
  EXPECT_TRUE(f.log().empty());
}

}  // namespace
}  // namespace tolvek
