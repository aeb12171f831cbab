/*
 * Tests how WindowsChildProcesses starts a test child program, which runs in the mode named by its
 * first argument. A spawn gives a SpawnedChild: events, read in order, bring stdout and stderr
 * text, errors, and last a terminated event with the exit code; handle writes to the child's input
 * and kills it. Some modes print a process id as their first line, so the tests can check that
 * grandchildren end or survive. Other tests cover argument quoting, the refusal of bad arguments,
 * a program that cannot run, and where sidecar looks for a program.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/windows/windows_child_processes.hpp"
#include "windows_test_support.hpp"

namespace tolvek {
namespace {

using Kind = ChildEvent::Kind;
using Texts = std::vector<std::string>;

// A failed spawn is reported through EXPECT and then thrown, so the test stops instead of reading
// an empty result. The returned child outlives the WindowsChildProcesses that made it.
SpawnedChild run_child(const std::vector<std::string>& args) {
  WindowsChildProcesses processes;
  auto result = processes.spawn(test::test_child_program(), args);
  EXPECT_TRUE(result.ok()) << (result ? "" : result.error());
  if (!result) throw std::runtime_error(result.error());
  return std::move(result).value();
}

// Reads until next() gives nothing. In these tests that comes after the terminated event.
std::vector<ChildEvent> drain(ChildEvents& events) {
  std::vector<ChildEvent> all;
  while (auto event = events.next()) all.push_back(std::move(*event));
  return all;
}

// Keeps the text of each event of one kind, in the order the events came.
Texts texts_of(const std::vector<ChildEvent>& events, Kind kind) {
  Texts texts;
  for (const auto& event : events) {
    if (event.kind == kind) texts.push_back(event.text);
  }
  return texts;
}

// Returns 0 when no line came, and callers assert that it is not 0. stoul throws if the line is
// not a number.
DWORD pid_from(const std::optional<ChildEvent>& line) {
  EXPECT_TRUE(line.has_value());
  if (!line) return 0;
  return static_cast<DWORD>(std::stoul(line->text));
}

// Line feeds stay as sent, including the CR. The unterminated "two" still comes as its own event.
// The stderr byte 0xFF passes through unchanged, and no error event is raised for it. Nothing
// follows the terminated event.
TEST(WindowsChildProcess, RelaysEachStreamLineByLineThenTheExitCode) {
  auto child = run_child({"lines"});
  const auto events = drain(*child.events);
  EXPECT_EQ(texts_of(events, Kind::stdout_bytes), (Texts{"one\r\n", "\n", "two"}));
  EXPECT_EQ(texts_of(events, Kind::stderr_bytes), (Texts{"bad\xFF\n"}));
  EXPECT_TRUE(texts_of(events, Kind::error).empty());
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind, Kind::terminated);
  EXPECT_EQ(events.back().code, 3);
  EXPECT_FALSE(child.events->next().has_value());
}

// The child exits with the unsigned 32-bit code it is given, and the event shows those bits as a
// signed number.
TEST(WindowsChildProcess, TheExitCodeArrivesAsASigned32BitNumber) {
  const struct {
    const char* code;
    std::int32_t expected;
  } cases[] = {
      {"0", 0},
      {"255", 255},
      {"65536", 65536},
      {"4294967295", -1},
      {"3221225477", -1073741819},  // an access violation's status
  };
  // With no output, the only event is the terminated one. Worked example: 3221225477 minus 2^32 is
  // -1073741819, and 4294967295 becomes -1.
  for (const auto& c : cases) {
    auto child = run_child({"exit", c.code});
    const auto events = drain(*child.events);
    ASSERT_EQ(events.size(), 1u) << c.code;
    EXPECT_EQ(events.back().kind, Kind::terminated);
    EXPECT_EQ(events.back().code, c.expected) << c.code;
  }
}

// The check with a wait of 0 proves the grandchild was running before the kill. After the kill,
// both the child and the grandchild end, and the terminated event carries code 1. end_process
// cleans up if the grandchild outlived the test.
TEST(WindowsChildProcess, KillEndsTheChildAndWhatItStartedWithCodeOne) {
  auto child = run_child({"spawn-sleeper"});
  const DWORD grandchild = pid_from(child.events->next());
  ASSERT_NE(grandchild, 0u);
  EXPECT_FALSE(test::process_ends_within(grandchild, 0)) << "the grandchild runs before the kill";
  EXPECT_TRUE(child.handle->kill().ok());
  const auto events = drain(*child.events);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind, Kind::terminated);
  EXPECT_EQ(events.back().code, 1);
  EXPECT_TRUE(test::process_ends_within(grandchild, 10000));
  test::end_process(grandchild);
}

// The middle process is started here by hand, not through WindowsChildProcesses, so its death is
// the only thing that can end the sleeper.
TEST(WindowsChildProcess, TheJobEndsTheChildWhenItsParentIsKilled) {
  // A middle process starts the sleeper through the child processes, as the
  // shell starts its core, and is then killed without a chance to clean up.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // The middle's stdout and stderr go into this pipe. Its first line is either the sleeper's pid
  // or a text that starts with "error".
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  // Only the write end is meant to be inherited. Our copy of the write end is closed once the
  // middle has started, so ReadFile ends when the middle goes.
  ASSERT_TRUE(::CreatePipe(&read, &write, &inheritable, 0));
  ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  // The program path is quoted so that a path with spaces stays one argument.
  std::wstring line = L"\"" + test::test_child_program().native() + L"\" middle";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write;
  startup.hStdError = write;
  PROCESS_INFORMATION middle{};
  ASSERT_TRUE(::CreateProcessW(test::test_child_program().c_str(), line.data(), nullptr, nullptr, TRUE,
                               CREATE_NO_WINDOW, nullptr, nullptr, &startup, &middle));
  ::CloseHandle(write);
  ::CloseHandle(middle.hThread);
  // Bytes are read one at a time up to the first line feed, so only the first line is taken and
  // the rest stays in the pipe.
  std::string said;
  char byte = 0;
  DWORD got = 0;
  while (::ReadFile(read, &byte, 1, &got, nullptr) && got == 1 && byte != '\n') said.push_back(byte);
  ::CloseHandle(read);
  ASSERT_FALSE(said.empty());
  // A rfind at position 0 returns 0 only when said starts with "error", so this asserts that the
  // middle did not report a failure.
  ASSERT_NE(said.rfind("error", 0), 0u) << said;
  const auto grandchild = static_cast<DWORD>(std::stoul(said));
  EXPECT_FALSE(test::process_ends_within(grandchild, 0)) << "the sleeper runs while the middle does";

  // The middle is killed with code 9 and no chance to clean up. The sleeper must then end within
  // ten seconds through the job alone.
  ASSERT_TRUE(::TerminateProcess(middle.hProcess, 9));
  ::WaitForSingleObject(middle.hProcess, INFINITE);
  ::CloseHandle(middle.hProcess);
  EXPECT_TRUE(test::process_ends_within(grandchild, 10000));
  test::end_process(grandchild);
}

// The child echoes the line it reads, prefixed with "got ". Once the child has exited, a write
// must fail because nothing reads the input any more.
TEST(WindowsChildProcess, WritesReachTheChildsInputUntilItHasGone) {
  auto child = run_child({"read"});
  EXPECT_TRUE(child.handle->write("tray quit\n").ok());
  auto line = child.events->next();
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->text, "got tray quit\n");
  const auto rest = drain(*child.events);
  EXPECT_EQ(rest.back().code, 0);
  EXPECT_FALSE(child.handle->write("too late\n").ok()) << "no reader left";
}

TEST(WindowsChildProcess, DroppingTheHandleLeavesTheChildRunning) {
  auto child = run_child({"read"});
  child.handle.reset();  // closes its input, so the read ends on its own
  const auto events = drain(*child.events);
  // The read ends with an empty line when the input closes, so the child prints "got " and a line
  // feed and exits with 0.
  EXPECT_EQ(texts_of(events, Kind::stdout_bytes), (Texts{"got \n"}));
  EXPECT_EQ(events.back().code, 0);
}

TEST(WindowsChildProcess, WhatAChildLeftRunningOutlivesItsHandles) {
  // The job would end the sleeper if it were closed with the child's handles.
  auto child = run_child({"leave-sleeper"});
  // The sleeper's pid is the child's first line. The child then exits with 0.
  const DWORD sleeper = pid_from(child.events->next());
  ASSERT_NE(sleeper, 0u);
  EXPECT_EQ(drain(*child.events).back().code, 0);
  child.handle.reset();
  child.events.reset();
  // The sleeper must still be running after half a second, with the child's handle and events
  // already gone.
  EXPECT_FALSE(test::process_ends_within(sleeper, 500));
  test::end_process(sleeper);
}

TEST(WindowsChildProcess, ArgumentsArriveExactlyAsGiven) {
  // Each one would split, merge or swallow its neighbours if it were passed
  // on without the command line's quoting.
  const std::vector<std::string> hostile = {
      "plain",
      "",
      "two words",
      "tab\there",
      "line\nbreak",
      "\"quoted\"",
      "a\"b",
      "back\\slash",
      "trailing\\",
      "trailing space\\",
      "\\\"",
      "\\\\\"",
      "ends with quote\"",
      "\" & calc.exe & \"",
      "%PATH%",
      "^caret|pipe<in>out",
      "--no-browser\" \"--evil",
      "caf\xC3\xA9 \xE2\x82\xAC",
  };
  // "args" selects the mode, so the hostile arguments start at the child's second argument.
  std::vector<std::string> args{"args"};
  args.insert(args.end(), hostile.begin(), hostile.end());
  auto child = run_child(args);
  const auto events = drain(*child.events);
  const auto lines = texts_of(events, Kind::stdout_bytes);
  // One line per argument proves that none split or merged. An empty argument still gives a line
  // with only a line feed.
  ASSERT_EQ(lines.size(), hostile.size());
  for (std::size_t i = 0; i < hostile.size(); ++i) {
    // Each expected line is the argument's bytes in lowercase hex. For example, a"b is 0x61 0x22
    // 0x62, which gives "612262". Any quoting error in the command line changes at least one byte.
    std::string hex;
    for (const unsigned char byte : hostile[i]) {
      static const char digits[] = "0123456789abcdef";
      hex.push_back(digits[byte >> 4]);
      hex.push_back(digits[byte & 15]);
    }
    EXPECT_EQ(lines[i], hex + "\n") << "argument " << i << ": " << hostile[i];
  }
  EXPECT_EQ(events.back().code, 0);
}

TEST(WindowsChildProcess, ArgumentsThatAreNoTextAreRefused) {
  WindowsChildProcesses processes;
  // An embedded NUL and a byte that is not valid UTF-8 make the spawn fail, and the error must
  // mention the argument.
  for (const std::string& bad : {std::string("a\0b", 3), std::string("bad\xFF")}) {
    const auto result = processes.spawn(test::test_child_program(), {"args", bad});
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find("argument"), std::string::npos) << result.error();
  }
}

TEST(WindowsChildProcess, AProgramThatCannotRunIsAnError) {
  WindowsChildProcesses processes;
  const auto result = processes.spawn(L"C:\\nonexistent\\tolvek-core.exe", {"--no-browser"});
  ASSERT_FALSE(result.ok());
  // The error must name the program path followed by ": ", so that the reader knows which program
  // failed.
  EXPECT_NE(result.error().find("C:\\nonexistent\\tolvek-core.exe: "), std::string::npos) << result.error();
}

TEST(WindowsChildProcess, SidecarIsLookedUpOnlyBesideTheExecutable) {
  WindowsChildProcesses processes;
  // The name is given without ".exe", and the result is the test program's full path.
  const auto found = processes.sidecar("windows_test_child");
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(found.value(), test::test_child_program());

  // The error names cmd.exe, so the lookup adds the .exe suffix. The program is not found because
  // only the executable's folder is searched.
  const auto missing = processes.sidecar("cmd");  // in the system folder, but not beside the tests
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("cmd.exe"), std::string::npos) << missing.error();
  // An empty name, a relative path that climbs with ".." and a drive-relative name are all
  // refused, even though the last two could reach the test program.
  for (const char* name : {"", "..\\windows_tests\\windows_test_child", "C:windows_test_child"}) {
    EXPECT_FALSE(processes.sidecar(name).ok()) << name;
  }
}

}  // namespace
}  // namespace tolvek
