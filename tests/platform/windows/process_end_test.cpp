#include "platform/process_end.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include "platform/windows/windows_child_processes.hpp"
#include "windows_test_support.hpp"

namespace tolvek {
namespace {

// The test child's busy thread keeps running, and a static object there would
// wait for it forever: the end must come without running either.
TEST(WindowsProcessEnd, EndsAtOnceWithItsCodeWhileAThreadIsStillBusy) {
  WindowsChildProcesses processes;
  auto started = processes.spawn(test::test_child_program(), {"busy-end", "5"});
  ASSERT_TRUE(started.ok()) << started.error();
  auto& child = started.value();
  const auto ready = child.events->next();
  ASSERT_TRUE(ready.has_value());
  EXPECT_EQ(ready->text, "ready\n");
  const auto pid = static_cast<DWORD>(child.handle->pid());
  const bool ended = test::process_ends_within(pid, 10'000);
  if (!ended) test::end_process(pid);
  EXPECT_TRUE(ended) << "the process hung on its way out";
  std::optional<std::int32_t> code;
  while (auto event = child.events->next()) {
    if (event->kind == ChildEvent::Kind::terminated) code = event->code;
  }
  EXPECT_EQ(code, 5);
}

}  // namespace
}  // namespace tolvek
