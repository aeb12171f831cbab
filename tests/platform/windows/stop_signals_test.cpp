#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/windows/windows_child_processes.hpp"
#include "windows_test_support.hpp"

namespace tolvek {
namespace {

// The child takes a console of its own and presses Ctrl+C in it twice: the
// console's own delivery reaches the handler. (Ctrl+Break, closing the
// console, logging off and shutting down take the same path in the handler;
// the compatibility layer the tests run in delivers none of them.)
TEST(WindowsStopRequests, EachConsoleRequestRunsTheActionOnItsOwnThread) {
  WindowsChildProcesses processes;
  auto started = processes.spawn(test::test_child_program(), {"stop-self"});
  ASSERT_TRUE(started.ok()) << started.error();
  std::vector<std::string> lines;
  std::optional<std::int32_t> code;
  while (auto next = started.value().events->next()) {
    if (next->kind == ChildEvent::Kind::stdout_bytes) lines.push_back(next->text);
    if (next->kind == ChildEvent::Kind::terminated) code = next->code;
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"ready\n", "stop request\n", "stop request\n"}));
  EXPECT_EQ(code, 7);
}

}  // namespace
}  // namespace tolvek
