/*
 * Tests the headless application platform and the shell's main entry. The first group drives a
 * HeadlessApp built from an AppBuilder: setup and posted tasks run in order on the loop thread, a
 * failing setup or task ends the loop with code 1 and a panic in the log, early events wait for
 * the loop, exit_now runs the exit handling at most once, and managed state, services and plugins
 * are reachable. The second group runs main with a platform factory and checks the log file, the
 * stop-request wiring, the single-instance lock and what is written to stderr.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "base/log.hpp"
#include "main/app/shell.hpp"
#include "main/app/shell_main.hpp"
#include "platform/headless/headless_app.hpp"
#include "platform/instance_lock.hpp"
#include "support/appdata/temp_appdata.hpp"

namespace tolvek {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

// Builds through a HeadlessPlatform and casts the result back to HeadlessApp, so tests can reach
// record() and dispatch(); a failed build is reported as a test failure.
std::shared_ptr<HeadlessApp> build(AppBuilder builder, HeadlessOptions options = {}) {
  HeadlessPlatform platform(std::move(options));
  auto app = platform.build(builder);
  EXPECT_TRUE(app.ok());
  return std::static_pointer_cast<HeadlessApp>(app.value());
}

TEST(HeadlessApp, RunsSetupThenTasksInOrderOnTheLoopThread) {
  std::vector<std::string> seen;  // touched on the loop thread only
  AppBuilder builder;
  builder.setup([&](const AppHandle& app) -> Result<Unit> {
    seen.push_back(app->on_event_loop_thread() ? "setup on loop" : "setup elsewhere");
    return Unit{};
  });
  auto app = build(builder);

  // Posts from another thread, so tasks are queued across threads yet run on the loop thread in
  // posting order; a "!" in an entry would show a task that ran elsewhere.
  std::thread other([&] {
    for (int i = 0; i < 3; ++i) {
      app->post(
          [&, i] { seen.push_back("task " + std::to_string(i) + (app->on_event_loop_thread() ? "" : "!")); });
    }
    app->request_exit(3);
    // Never expected to run: the expected list has no "after exit request", so nothing posted
    // after the exit request is executed.
    app->post([&] { seen.push_back("after exit request"); });
  });
  // run blocks until the loop ends and returns the requested code, passing each run event to the
  // callback.
  const int code = app->run([&](const AppHandle&, const RunEvent& event) {
    if (event.kind == RunEvent::Kind::exit) seen.push_back("exit event");
  });
  other.join();

  EXPECT_EQ(code, 3);
  EXPECT_THAT(seen, ElementsAre("setup on loop", "task 0", "task 1", "task 2", "exit event"));
  // record() lists the platform's own steps; code 3 appears both in the request and in the exit.
  EXPECT_THAT(app->record(), ElementsAre("setup", "ready", "exit requested 3", "exit 3"));
  // Once the loop has ended, posting and exit requests are refused, and no thread counts as the
  // loop thread any more.
  EXPECT_FALSE(app->post([] {}));
  EXPECT_FALSE(app->request_exit(0));
  EXPECT_FALSE(app->on_event_loop_thread());
}

TEST(HeadlessApp, FailedSetupIsAPanicOfTheLoopThread) {
  test::TempAppData appdata;
  reset_log();
  AppBuilder builder;
  // The Failure message becomes the last line of the logged panic.
  builder.setup([](const AppHandle&) -> Result<Unit> { return Failure{"main window: no display"}; });
  auto app = build(builder);
  bool ready = false;
  EXPECT_EQ(app->run([&](const AppHandle&, const RunEvent& event) {
    ready = ready || event.kind == RunEvent::Kind::ready;
  }),
            1);
  // A failed setup never reaches the ready event.
  EXPECT_FALSE(ready);
  EXPECT_THAT(app->record(), ElementsAre("setup", "exit 1"));
  // Only the start of the panic's source location is matched, so the rest of it may change.
  EXPECT_THAT(test::read_file(appdata.log_file()),
              HasSubstr("] panic: panicked at src/platform/headless/headless_app.cpp:"));
  EXPECT_THAT(test::read_file(appdata.log_file()),
              EndsWith(":\nFailed to setup app: main window: no display\n"));
  EXPECT_FALSE(app->post([] {}));
}

TEST(HeadlessApp, ATaskThatFailsEndsTheLoopWithOneAndTheExitEventStillComes) {
  test::TempAppData appdata;
  reset_log();
  auto app = build(AppBuilder{});
  app->post([] { throw std::runtime_error("a task failed"); });
  // Checks that nothing posted after a failing task still runs.
  app->post([] { ADD_FAILURE() << "the loop went on after a failure"; });
  std::vector<int> exits;
  EXPECT_EQ(app->run([&](const AppHandle&, const RunEvent& event) {
    if (event.kind == RunEvent::Kind::exit) exits.push_back(event.exit_code);
  }),
            1);
  // The exit event still arrives exactly once, carrying the failure's code 1.
  EXPECT_THAT(exits, ElementsAre(1));
  EXPECT_THAT(test::read_file(appdata.log_file()), HasSubstr("] panic: "));
  EXPECT_FALSE(app->post([] {}));
}

TEST(HeadlessApp, AnEventDispatchedBeforeTheLoopRunsComesOnceItDoes) {
  auto app = build(AppBuilder{});
  // Before run, dispatch and request_exit are accepted and queued, then delivered after ready in
  // the order given.
  EXPECT_TRUE(app->dispatch(RunEvent{RunEvent::Kind::stop_requested}));
  EXPECT_TRUE(app->request_exit(0));
  EXPECT_EQ(app->run({}), 0);
  EXPECT_THAT(app->record(), ElementsAre("ready", "stop requested", "exit requested 0", "exit 0"));
  // Once the loop has ended, dispatch is refused.
  EXPECT_FALSE(app->dispatch(RunEvent{RunEvent::Kind::stop_requested}));
}

// The exit handling, as the process's last words.
void say_exit(const AppHandle&, const RunEvent& event) {
  // Goes to stderr, which EXPECT_EXIT matches after the child process exits.
  if (event.kind == RunEvent::Kind::exit) std::fprintf(stderr, "exit handled with %d\n", event.exit_code);
}

TEST(HeadlessApp, ExitNowWhileTheLoopRunsRunsTheExitHandlingFirst) {
  // The threadsafe style runs the death test in a freshly started child, because the loop uses
  // threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto app = build(AppBuilder{});
        app->post([app] { app->exit_now(4); });
        (void)app->run(say_exit);
      },
      ::testing::ExitedWithCode(4), HasSubstr("exit handled with 4\n"));
}

TEST(HeadlessApp, ExitNowAfterTheLoopHasEndedDoesNotRunItAgain) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto app = build(AppBuilder{});
        app->request_exit(0);
        (void)app->run(say_exit);
        app->exit_now(4);
      },
      ::testing::ExitedWithCode(4),
      ::testing::AllOf(HasSubstr("exit handled with 0\n"), Not(HasSubstr("exit handled with 4"))));
}

// A plugin that records its attach and notes whether the int service is already provided at that
// moment.
struct Recorder final : Plugin {
  explicit Recorder(std::string n, std::vector<std::string>& seen) : name_(std::move(n)), seen_(seen) {}
  void attach(const AppHandle& app) override {
    seen_.push_back(name_ + (app->service<int>() ? " +int" : ""));
  }
  std::string name_;
  std::vector<std::string>& seen_;
};

TEST(HeadlessApp, HoldsManagedStateServicesAndPlugins) {
  std::vector<std::string> attached;
  auto shell = std::make_shared<Shell>();
  AppBuilder builder;
  builder.plugin(std::make_shared<Recorder>("first", attached))
      .plugin(std::make_shared<Recorder>("second", attached))
      .manage(shell);
  HeadlessOptions options;
  // on_built runs before the plugins attach, since both recorders see the int service.
  options.on_built = [](HeadlessApp& app) { app.provide(std::make_shared<int>(7)); };
  auto app = build(builder, options);

  EXPECT_EQ(&app->state<Shell>(), shell.get());
  // Asking state for a type never managed throws logic_error, while a missing service is just a
  // null pointer.
  EXPECT_THROW(app->state<std::string>(), std::logic_error);
  ASSERT_NE(app->service<int>(), nullptr);
  EXPECT_EQ(*app->service<int>(), 7);
  EXPECT_EQ(app->service<double>(), nullptr);
  EXPECT_THAT(attached, ElementsAre("first +int", "second +int"));
}

TEST(ShellMain, FailedBuildLogsAndExitsWithOne) {
  test::TempAppData appdata;
  { std::ofstream(appdata.log_file()) << "old run\n"; }
  HeadlessOptions options;
  // build_error makes the headless build fail with this message.
  options.build_error = "no WebView2 runtime";
  ShellParts parts = shell_parts();
  // No stop-request hook is installed in this test.
  parts.take_stop_requests = nullptr;
  EXPECT_EQ(main([&] { return std::make_unique<HeadlessPlatform>(options); }, parts), 1);

  const auto log = test::read_file(appdata.log_file());
  // The earlier run's line is gone: each run starts the log afresh.
  EXPECT_THAT(log, Not(HasSubstr("old run")));
  // The version line is written before the build is tried, and "started" never appears when the
  // build fails.
  EXPECT_THAT(log, HasSubstr("] Tolvek 0.1.0\n["));
  EXPECT_THAT(log, EndsWith("] could not start: no WebView2 runtime\n"));
  EXPECT_THAT(log, Not(HasSubstr("started")));
}

TEST(ShellMain, LogsStartedRunsSetupAndEndsWithTheRequestedCode) {
  test::TempAppData appdata;
  ShellParts parts = shell_parts();
  std::atomic<bool> fresh_shell = false;
  // Setup checks that the managed Shell starts with every field at its default, then asks for exit
  // from a detached thread so the loop ends with 0.
  parts.setup = [&](const AppHandle& app) -> Result<Unit> {
    auto& shell = app->state<Shell>();
    fresh_shell = shell.seen_revision == 0 && shell.seen_toggles == 0 && !shell.placing && !shell.closing &&
                  !shell.overlays_hidden && !*shell.core_process.lock() &&
                  !shell.tray_items.lock()->has_value();
    log_line("setup ran");
    std::thread([app] { app->request_exit(0); }).detach();
    return Unit{};
  };
  std::vector<RunEvent::Kind> events;
  parts.on_run_event = [&](const AppHandle&, const RunEvent& event) { events.push_back(event.kind); };
  parts.take_stop_requests = nullptr;
  EXPECT_EQ(main([] { return std::make_unique<HeadlessPlatform>(); }, parts), 0);

  EXPECT_TRUE(fresh_shell);
  EXPECT_THAT(events,
              ElementsAre(RunEvent::Kind::ready, RunEvent::Kind::exit_requested, RunEvent::Kind::exit));
  std::vector<std::string> messages;
  std::istringstream lines(test::read_file(appdata.log_file()));
  // Keeps each line's text after the first "] ", dropping the bracketed prefix.
  for (std::string line; std::getline(lines, line);) messages.push_back(line.substr(line.find("] ") + 2));
  EXPECT_THAT(messages, ElementsAre("Tolvek 0.1.0", "started", "setup ran"));
}

TEST(ShellMain, TheLogAndStopRequestsComeBeforeTheDesktopAndEarlyStopsWaitForTheLoop) {
  test::TempAppData appdata;
  { std::ofstream(appdata.log_file()) << "old run\n"; }
  ShellParts parts = shell_parts();
  std::function<void()> stop;
  // The hook keeps the stop action for make_platform, so main has to install it before calling the
  // factory.
  parts.take_stop_requests = [&](std::function<void()> action) { stop = std::move(action); };
  parts.setup = [](const AppHandle&) -> Result<Unit> { return Unit{}; };
  std::vector<RunEvent::Kind> events;
  parts.on_run_event = [&](const AppHandle& app, const RunEvent& event) {
    events.push_back(event.kind);
    // Answering the stop request with an exit request ends the run with 0.
    if (event.kind == RunEvent::Kind::stop_requested) (void)app->request_exit(0);
  };
  const auto make_platform = [&]() -> std::unique_ptr<AppPlatform> {
    // The desktop starts here: the log has its first line already, and a
    // stop request is taken.
    log_line("desktop starting");
    EXPECT_TRUE(stop) << "no stop requests are taken yet";
    // A stop fired before the loop exists is held and delivered after ready, as the expected event
    // order shows.
    if (stop) stop();
    return std::make_unique<HeadlessPlatform>();
  };
  EXPECT_EQ(main(make_platform, parts), 0);

  EXPECT_THAT(events, ElementsAre(RunEvent::Kind::ready, RunEvent::Kind::stop_requested,
                                  RunEvent::Kind::exit_requested, RunEvent::Kind::exit));
  std::vector<std::string> messages;
  std::istringstream lines(test::read_file(appdata.log_file()));
  for (std::string line; std::getline(lines, line);) messages.push_back(line.substr(line.find("] ") + 2));
  // The old run's line is gone, and "desktop starting" falls between the version line and
  // "started".
  EXPECT_THAT(messages, ElementsAre("Tolvek 0.1.0", "desktop starting", "started"));
}

TEST(ShellMain, ASecondShellSaysSoAndLeavesTheLogAndTheDesktopAlone) {
  test::TempAppData appdata;
  const auto folder = appdata.log_file().parent_path();
  std::filesystem::create_directories(folder);
  { std::ofstream(appdata.log_file()) << "[1] the running shell's log\n"; }
  // This process takes the instance lock first, as a shell that is already running would hold it.
  const auto running = take_instance_lock(folder / "tolvek.lock");
  ASSERT_EQ(running.outcome, InstanceLockAttempt::Outcome::held) << running.error;
  bool desktop_made = false;
  ShellParts parts = shell_parts();
  parts.take_stop_requests = nullptr;

  ::testing::internal::CaptureStderr();
  // main finds the lock held, prints to stderr and returns kAlreadyRunningExitCode without calling
  // the factory or touching the log.
  const int code = main(
      [&] {
        desktop_made = true;
        return std::make_unique<HeadlessPlatform>();
      },
      parts);
  const std::string said = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(code, kAlreadyRunningExitCode);
  EXPECT_EQ(said, "Tolvek is already running\n");
  EXPECT_FALSE(desktop_made);
  EXPECT_EQ(test::read_file(appdata.log_file()), "[1] the running shell's log\n");
}

TEST(ShellMain, ALogThatCannotBeWrittenIsSaidOnceWithItsPlace) {
  test::TempAppData appdata;
  // The shell's folder cannot be made: a file has its name.
  { std::ofstream(appdata.log_file().parent_path()) << "not a folder"; }
  HeadlessOptions options;
  options.build_error = "no WebView2 runtime";
  ShellParts parts = shell_parts();
  parts.take_stop_requests = nullptr;

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(main([&] { return std::make_unique<HeadlessPlatform>(options); }, parts), 1);
  const std::string said = ::testing::internal::GetCapturedStderr();

  // The message names the log's full path followed by a reason.
  const std::string line = "Tolvek: the log cannot be written: " + appdata.log_file().string() + ": ";
  const auto at = said.find(line);
  EXPECT_NE(at, std::string::npos) << said;
  // Searching again from just past the first match shows the message appears exactly once.
  EXPECT_EQ(said.find(line, at + 1), std::string::npos) << said;
}

}  // namespace
}  // namespace tolvek
