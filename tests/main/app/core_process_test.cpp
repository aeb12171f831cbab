/*
 * Tests how the shell starts, relays and stops the core process. ScriptedCoreProgram writes a
 * shell script named as the core into a temporary folder and hands spawning to the real Linux
 * child-process code, so output, exit codes and kills are real. core_output_line turns each child
 * event into a log line; start_core records the child and leaves one relay thread, and stop_core
 * kills and forgets it.
 */
#include "main/app/core_process.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "platform/linux/linux_child_processes.hpp"
#include "support/shell/shell_fixture.hpp"

namespace tolvek {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

// Real children, with the core replaced by a script the test writes.
class ScriptedCoreProgram final : public ChildProcesses {
 public:
  explicit ScriptedCoreProgram(const std::string& body) : dir_(test::make_temp_dir("core-program")) {
    std::ofstream(dir_ / "tolvek-core") << "#!/bin/sh\n" << body << "\n";
    // owner_all lets the owner read, write and run the script, which makes it executable.
    std::filesystem::permissions(dir_ / "tolvek-core", std::filesystem::perms::owner_all);
  }
  ~ScriptedCoreProgram() override { std::filesystem::remove_all(dir_); }

  // Every sidecar name resolves into the temporary folder, whether or not a file is there.
  Result<std::filesystem::path> sidecar(const std::string& name) override { return dir_ / name; }
  Result<SpawnedChild> spawn(const std::filesystem::path& program,
                             const std::vector<std::string>& args) override {
    return real_.spawn(program, args);
  }

 private:
  std::filesystem::path dir_;
  LinuxChildProcesses real_;
};

TEST(CoreProcess, EventsBecomeTheirLogLines) {
  using Kind = ChildEvent::Kind;
  EXPECT_EQ(core_output_line({Kind::stdout_bytes, "ready\r\n", {}}), "core: ready");
  EXPECT_EQ(core_output_line({Kind::stderr_bytes, "\n", {}}), "core: ");
  // Trailing CR and LF are trimmed, and an invalid byte becomes U+FFFD, which is EF BF BD in
  // UTF-8.
  EXPECT_EQ(core_output_line({Kind::stdout_bytes, "bad \xFF\n", {}}), "core: bad \xEF\xBF\xBD");
  EXPECT_EQ(core_output_line({Kind::error, "pipe broke", {}}), "core: error pipe broke");
  // Exit codes are shown in Some/None form; None is a child that ended without a code, such as a
  // killed one.
  EXPECT_EQ(core_output_line({Kind::terminated, {}, 3}), "core exited (code Some(3))");
  EXPECT_EQ(core_output_line({Kind::terminated, {}, std::nullopt}), "core exited (code None)");
}

TEST(CoreProcess, StartsTheCoreWithItsArgumentAndRelaysEverythingItWrites) {
  // The script echoes its arguments, writes a CRLF line and then an empty line to stderr, and
  // exits with 3.
  ScriptedCoreProgram program(R"(echo "args: $*"; printf 'word\r\n\n' >&2; exit 3)");
  test::ShellFixture f(&program);
  start_core(f.context);
  ASSERT_EQ(f.threads.size(), 1u);
  f.run_threads();  // the relay, to the end of the stream
  const auto log = f.log();
  ASSERT_FALSE(log.empty());
  EXPECT_THAT(log[0], ::testing::StartsWith("core started (pid "));
  EXPECT_THAT(log, Contains("core: args: --no-browser"));
  EXPECT_THAT(log, Contains("core: word"));
  EXPECT_THAT(log, Contains("core: "));
  EXPECT_EQ(log.back(), "core exited (code Some(3))");
  EXPECT_TRUE(*f.shell.core_process.lock()) << "a core that ended is still recorded";
}

TEST(CoreProcess, StopKillsTheRecordedCoreAndForgetsIt) {
  ScriptedCoreProgram program("echo up; exec sleep 1000");
  test::ShellFixture f(&program);
  start_core(f.context);
  stop_core(f.context);
  EXPECT_FALSE(*f.shell.core_process.lock());
  f.run_threads();
  // A killed child has no exit code.
  EXPECT_EQ(f.log().back(), "core exited (code None)");
  stop_core(f.context);  // nothing recorded: nothing happens
}

TEST(CoreProcess, ACoreThatCannotStartIsReportedInTheLogAndOnTheStartPage) {
  test::ShellFixture f;
  WindowOptions main;
  main.label = "main";
  (void)f.windows.build(main);
  start_core(f.context);
  // With no script, the sidecar lookup fails: the error is logged and shown on the main window's
  // start page, no child is recorded and no relay thread starts.
  EXPECT_THAT(f.log(), ElementsAre("core could not start: tolvek-core: not here"));
  EXPECT_TRUE(
      f.journal.contains("window main eval document.getElementById('message').textContent = \"Tolvek "
                         "couldn't start: tolvek-core: "
                         "not here\""));
  EXPECT_FALSE(*f.shell.core_process.lock());
  EXPECT_TRUE(f.threads.empty());
}

}  // namespace
}  // namespace tolvek
