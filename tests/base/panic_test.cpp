/*
 * Checks the panic support: how a panic's place and message become text, how a caught exception
 * becomes that place and message, that a thread started through spawn_thread logs its failure and
 * ends only itself, and that the installed hook logs an escaped exception before the process
 * aborts. The thread and hook tests set up a temporary app-data folder and call reset_log first,
 * then read the log file back.
 */
#include "base/panic.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "base/log.hpp"
#include "support/appdata/temp_appdata.hpp"

namespace tolvek {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(PanicDescription, NamesThePlaceThenTheMessage) {
  EXPECT_EQ(describe_panic({"src/main/watch.cpp", 12, 5, "core gone"}),
            "panicked at src/main/watch.cpp:12:5:\ncore gone");
  // Without a message, no colon or line break follows the place.
  EXPECT_EQ(describe_panic({"src/a.cpp", 1, 2, std::nullopt}), "panicked at src/a.cpp:1:2");
}

TEST(PanicInfo, TakesThePlaceOfAPanicAndTheFallbackOtherwise) {
  const auto fallback = std::source_location::current();
  std::exception_ptr raised;
  unsigned raised_line = 0;
  try {
    // The expected line is the next one, where panic is called, so the two lines must stay next to
    // each other.
    raised_line = std::source_location::current().line() + 1;
    panic("boom");
  } catch (...) {
    raised = std::current_exception();
  }
  const auto from_panic = panic_info(raised, fallback);
  EXPECT_EQ(from_panic.line, raised_line);
  EXPECT_EQ(from_panic.message, "boom");

  // A standard exception carries no place, so the fallback's line is used, and its text becomes
  // the message.
  const auto from_error = panic_info(std::make_exception_ptr(std::runtime_error("bad")), fallback);
  EXPECT_EQ(from_error.line, fallback.line());
  EXPECT_EQ(from_error.message, "bad");

  // A thrown int has no text, so the message is empty.
  const auto from_other = panic_info(std::make_exception_ptr(42), fallback);
  EXPECT_EQ(from_other.message, std::nullopt);
}

TEST(PanicThread, LogsTheFailureAndEndsOnlyThatThread) {
  test::TempAppData appdata;
  reset_log();
  bool after_failure_ran = false;
  auto thread = spawn_thread([&] {
    panic("wheel lost");
    // This stays false only if the panic ends the thread here.
    after_failure_ran = true;
  });
  thread.join();
  EXPECT_FALSE(after_failure_ran);

  // An exception that leaves the thread's body is logged as well, as the ":\nbad answer\n" check
  // below shows.
  auto failing = spawn_thread([] { throw std::runtime_error("bad answer"); });
  failing.join();
  log_line("still here");

  const auto log = test::read_file(appdata.log_file());
  EXPECT_THAT(log, HasSubstr("] panic: panicked at "));
  EXPECT_THAT(log, HasSubstr("panic_test.cpp:"));
  EXPECT_THAT(log, HasSubstr(":\nwheel lost\n"));
  EXPECT_THAT(log, HasSubstr(":\nbad answer\n"));
  // The line logged after both failures is still the log's last, so the logger went on working.
  EXPECT_THAT(log, EndsWith("] still here\n"));
}

TEST(PanicTerminate, HookLogsBeforeTheProcessAborts) {
  test::TempAppData appdata;
  reset_log();
  // EXPECT_DEATH runs the block in a child process, so the hook must write its line to the file
  // before the abort for the parent to read it.
  EXPECT_DEATH(
      {
        install_panic_hook();
        std::thread([] { throw std::logic_error("escaped"); }).join();
      },
      "");
  const auto log = test::read_file(appdata.log_file());
  EXPECT_THAT(log, StartsWith("["));
  EXPECT_THAT(log, HasSubstr("] panic: panicked at <unknown>:0:0:\nescaped\n"));
}

}  // namespace
}  // namespace tolvek
