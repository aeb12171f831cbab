/*
 * Spawns /bin/sh scripts through LinuxChildProcesses and checks both parts of a spawned child. Its
 * event stream yields stdout and stderr text in chunks ending at each newline, then closes with a
 * terminated event carrying the exit code. Its handle writes to the child's input and kills its
 * whole process group. drain reads events until next returns nothing, and texts_of keeps one kind.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/linux_child_processes.hpp"

namespace tolvek {
namespace {

using Kind = ChildEvent::Kind;

// processes is destroyed on return, yet the child and its events are still used afterwards.
SpawnedChild run_shell(const std::string& script) {
  LinuxChildProcesses processes;
  auto result = processes.spawn("/bin/sh", {"-c", script});
  EXPECT_TRUE(result.ok()) << result.error();
  return std::move(result).value();
}

std::vector<ChildEvent> drain(ChildEvents& events) {
  std::vector<ChildEvent> all;
  while (auto event = events.next()) all.push_back(std::move(*event));
  return all;
}

std::vector<std::string> texts_of(const std::vector<ChildEvent>& events, Kind kind) {
  std::vector<std::string> texts;
  for (const auto& event : events) {
    if (event.kind == kind) texts.push_back(event.text);
  }
  return texts;
}

// Waits for a process that is not our child to end: its file descriptors
// close a moment before it is gone, so the end of the output comes first.
bool ends_within(const std::string& pid, int milliseconds) {
  // pidfd_open works for any process, whereas waitpid needs our own child; the descriptor polls
  // readable once the process ends. ESRCH means the process is already gone, which counts as
  // ended.
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, std::stoi(pid), 0));
  if (fd < 0) return errno == ESRCH;
  pollfd wait{fd, POLLIN, 0};
  const bool ended = ::poll(&wait, 1, milliseconds) == 1;
  ::close(fd);
  return ended;
}

TEST(ChildProcess, RelaysEachStreamLineByLineThenTheExitCode) {
  // Chunks end after each newline with "\r" kept, and an empty line is its own chunk. The trailing
  // "two" comes at the end, and the invalid byte passes through unchanged.
  auto child = run_shell(R"(printf 'one\r\n\ntwo'; printf 'bad\377\n' >&2; exit 3)");
  const auto events = drain(*child.events);
  EXPECT_EQ(texts_of(events, Kind::stdout_bytes), (std::vector<std::string>{"one\r\n", "\n", "two"}));
  EXPECT_EQ(texts_of(events, Kind::stderr_bytes), (std::vector<std::string>{"bad\377\n"}));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind, Kind::terminated);
  EXPECT_EQ(events.back().code, 3);
  // After the terminated event, the stream yields nothing more.
  EXPECT_FALSE(child.events->next().has_value());
}

TEST(ChildProcess, KillEndsTheWholeGroupAndTheCodeIsUnknown) {
  // The grandchild keeps the pipes open: the stream ends only when it dies too.
  auto child = run_shell("sleep 1000 & echo $!; wait");
  auto first = child.events->next();
  ASSERT_TRUE(first.has_value());
  // echo adds a newline, which is cut off to leave the pid.
  const std::string grandchild = first->text.substr(0, first->text.size() - 1);
  EXPECT_TRUE(child.handle->kill().ok());
  const auto events = drain(*child.events);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind, Kind::terminated);
  // A killed child has no exit code.
  EXPECT_FALSE(events.back().code.has_value());
  EXPECT_TRUE(ends_within(grandchild, 5000));
}

TEST(ChildProcess, KillEndsTheGroupAlsoAfterTheFirstProcessEnded) {
  // A launcher that starts the real program, detached from its output, and exits.
  auto child = run_shell("sleep 1000 </dev/null >/dev/null 2>&1 & echo $!; exit 0");
  const auto events = drain(*child.events);
  ASSERT_EQ(texts_of(events, Kind::stdout_bytes).size(), 1u);
  const std::string started = texts_of(events, Kind::stdout_bytes)[0];
  // The launcher exits 0 and its stream ends, but its background program keeps running.
  EXPECT_EQ(events.back().code, 0);
  const std::string pid = started.substr(0, started.size() - 1);
  // A timeout of 0 polls once without waiting.
  EXPECT_FALSE(ends_within(pid, 0)) << "the launched program should still run";
  EXPECT_TRUE(child.handle->kill().ok());
  EXPECT_TRUE(ends_within(pid, 5000)) << "the launched program outlived the kill";
}

TEST(ChildProcess, WritesReachTheChildsInput) {
  auto child = run_shell("read line; echo \"got $line\"");
  // The written line becomes the input that read takes.
  EXPECT_TRUE(child.handle->write("tray quit\n").ok());
  auto line = child.events->next();
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->text, "got tray quit\n");
  drain(*child.events);
  // With the child ended, a write fails.
  EXPECT_FALSE(child.handle->write("too late\n").ok()) << "no reader left";
}

TEST(ChildProcess, DroppingTheHandleLeavesTheChildRunning) {
  auto child = run_shell("read line; echo got $line");
  const auto pid = child.handle->pid();
  EXPECT_EQ(::kill(static_cast<pid_t>(pid), 0), 0);
  child.handle.reset();  // closes its input, so "read" ends on its own
  const auto events = drain(*child.events);
  EXPECT_EQ(texts_of(events, Kind::stdout_bytes), (std::vector<std::string>{"got\n"}));
  EXPECT_EQ(events.back().code, 0);
}

TEST(ChildProcess, AProgramThatCannotRunIsAnError) {
  LinuxChildProcesses processes;
  const auto result = processes.spawn("/nonexistent/tolvek-core", {"--no-browser"});
  ASSERT_FALSE(result.ok());
  // The error names the program that failed to run.
  EXPECT_NE(result.error().find("/nonexistent/tolvek-core"), std::string::npos) << result.error();
}

TEST(ChildProcess, SidecarIsLookedUpOnlyBesideTheExecutable) {
  LinuxChildProcesses processes;
  const auto missing = processes.sidecar("sh");  // on the PATH, but not in binaries/
  ASSERT_FALSE(missing.ok());
  // The error names the binaries/ path that was tried.
  EXPECT_NE(missing.error().find("binaries/sh"), std::string::npos) << missing.error();
}

}  // namespace
}  // namespace tolvek
