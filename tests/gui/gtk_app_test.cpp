// GTK's event loop on a real display keeps the framework's promises: the
// exit event comes however the loop ends, and exit_now runs the exit
// handling when the loop has not.
#include "platform/gtk/gtk_app.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "support/appdata/temp_appdata.hpp"

namespace tolvek {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

// The strings match the expected event lists, with exit codes appended to the two exit kinds.
std::string describe(const RunEvent& event) {
  switch (event.kind) {
    case RunEvent::Kind::ready:
      return "ready";
    case RunEvent::Kind::stop_requested:
      return "stop requested";
    case RunEvent::Kind::exit_requested:
      return "exit requested " + std::to_string(event.exit_code);
    case RunEvent::Kind::exit:
      return "exit " + std::to_string(event.exit_code);
  }
  // Returns an empty string for a kind outside the four enumerators.
  return "";
}

// The app is built from a builder holding only the optional set-up hook, then cast to GtkApp for
// the tests' direct calls on it.
std::shared_ptr<GtkApp> build(SetupHook setup = {}) {
  AppBuilder builder;
  builder.setup(std::move(setup));
  GtkPlatform platform(nullptr);
  auto app = platform.build(builder);
  EXPECT_TRUE(app.ok());
  return std::static_pointer_cast<GtkApp>(app.value());
}

class GtkLoop : public ::testing::Test {
 protected:
  // GTK is initialised once for the whole suite. Every test is skipped when no display opened, and
  // death tests use the threadsafe style, which runs the test binary afresh for each death test.
  static void SetUpTestSuite() { display_ = gtk_init_check(nullptr, nullptr); }
  void SetUp() override {
    if (!display_) GTEST_SKIP() << "no X display";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }

  static bool display_;
  // Each test gets its own temporary app data, whose log file the panic checks read.
  test::TempAppData appdata_;
};

bool GtkLoop::display_ = false;

struct LoopEnd {
  const char* what;
  // What happens before run(): tasks posted, events dispatched.
  std::function<void(GtkApp&)> before;
  SetupHook setup;
  // Called for each event; may fail.
  std::function<void(const RunEvent&)> on_event;
  // code is the expected return of run(), and events holds the expected describe() strings in
  // order.
  int code;
  std::vector<std::string> events;
};

// A failing set-up gives only the exit event, with no ready event. A failing task stops the loop
// before the next posted task runs. A failing handler turns the result into code 1 but still
// delivers the exit event.
TEST_F(GtkLoop, TheExitEventComesHoweverTheLoopEnds) {
  const auto fail_on = [](RunEvent::Kind kind) {
    return [kind](const RunEvent& event) {
      if (event.kind == kind) throw std::runtime_error("the handler failed");
    };
  };
  const auto ask_exit = [](int code) { return [code](GtkApp& app) { (void)app.request_exit(code); }; };
  const LoopEnd ends[] = {
      {"an exit asked for", ask_exit(3), {}, {}, 3, {"ready", "exit requested 3", "exit 3"}},
      {"an event dispatched before the loop runs",
       [](GtkApp& app) {
         (void)app.dispatch(RunEvent{RunEvent::Kind::stop_requested});
         (void)app.request_exit(0);
       },
       {},
       {},
       0,
       {"ready", "stop requested", "exit requested 0", "exit 0"}},
      {"a failed set-up",
       ask_exit(0),
       [](const AppHandle&) -> Result<Unit> { return Failure{"main window: no display"}; },
       {},
       1,
       {"exit 1"}},
      {"a task that fails",
       [](GtkApp& app) {
         (void)app.post([] { throw std::runtime_error("a task failed"); });
         (void)app.post([] { ADD_FAILURE() << "the loop went on after a failure"; });
       },
       {},
       {},
       1,
       {"ready", "exit 1"}},
      {"a failure in the ready handler",
       ask_exit(0),
       {},
       fail_on(RunEvent::Kind::ready),
       1,
       {"ready", "exit 1"}},
      {"a failure in the exit-request handler",
       ask_exit(0),
       {},
       fail_on(RunEvent::Kind::exit_requested),
       1,
       {"ready", "exit requested 0", "exit 1"}},
  };
  for (const auto& end : ends) {
    SCOPED_TRACE(end.what);
    reset_log();
    auto app = build(end.setup);
    end.before(*app);
    std::vector<std::string> seen;
    EXPECT_EQ(app->run([&](const AppHandle&, const RunEvent& event) {
      seen.push_back(describe(event));
      if (end.on_event) end.on_event(event);
    }),
              end.code);
    EXPECT_THAT(seen, ElementsAreArray(end.events));
    // Every case that ends with code 1 must have written a panic line to the log.
    if (end.code == 1) {
      EXPECT_THAT(test::read_file(appdata_.log_file()), HasSubstr("] panic: "));
    }
    // Once run() has returned, posting a task is refused.
    EXPECT_FALSE(app->post([] {}));
  }
}

// The exit handling, as the process's last words.
void say_exit(const AppHandle&, const RunEvent& event) {
  // Only the exit event prints, on stderr, which EXPECT_EXIT matches against.
  if (event.kind == RunEvent::Kind::exit) std::fprintf(stderr, "exit handled with %d\n", event.exit_code);
}

// exit_now(4) from a task inside the running loop must run the exit handling with 4 before the
// process exits with 4.
TEST_F(GtkLoop, ExitNowWhileTheLoopRunsRunsTheExitHandlingFirst) {
  EXPECT_EXIT(
      {
        auto app = build();
        (void)app->post([app] { app->exit_now(4); });
        (void)app->run(say_exit);
      },
      ::testing::ExitedWithCode(4), HasSubstr("exit handled with 4\n"));
}

// The loop has already handled exit 0, so exit_now(4) ends the process with 4 and prints no second
// exit.
TEST_F(GtkLoop, ExitNowAfterTheLoopHasEndedDoesNotRunItAgain) {
  EXPECT_EXIT(
      {
        auto app = build();
        (void)app->request_exit(0);
        (void)app->run(say_exit);
        app->exit_now(4);
      },
      ::testing::ExitedWithCode(4),
      AllOf(HasSubstr("exit handled with 0\n"), Not(HasSubstr("exit handled with 4"))));
}

}  // namespace
}  // namespace tolvek
