#include "platform/windows/tool_windows.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "platform/headless/headless_platform.hpp"
#include "platform/shared_memory.hpp"

namespace tolvek {
namespace {

HWND handle_of(const HiddenWindow& window) { return reinterpret_cast<HWND>(window.native()); }

// DirectInput takes a wheel exclusively only for a top-level window: the
// window must be one, invisible and out of the task bar.
TEST(WindowsToolWindows, AHiddenTopLevelToolWindow) {
  ToolWindows windows;
  auto created = windows.create();
  ASSERT_TRUE(created) << created.error();
  const HWND window = handle_of(*created.value());
  ASSERT_TRUE(::IsWindow(window));
  EXPECT_FALSE(::IsWindowVisible(window));
  EXPECT_NE(::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW, 0);
  EXPECT_EQ(::GetAncestor(window, GA_PARENT), ::GetDesktopWindow()) << "not a message-only window";
  wchar_t title[64] = {};
  ::GetWindowTextW(window, title, 64);
  EXPECT_STREQ(title, L"Tolvek ZU Viziz");

  // The class is registered once; a second window (a later loop) still comes.
  auto second = windows.create();
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE(handle_of(*second.value()), window);

  created.value().reset();
  EXPECT_FALSE(::IsWindow(window)) << "destroyed with its owner";
}

// Records the application messages that reach the window's procedure, in
// the list its user data points to.
LRESULT CALLBACK recording_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message >= WM_USER) {
    auto* delivered = reinterpret_cast<std::vector<UINT>*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (delivered != nullptr) delivered->push_back(message);
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

TEST(WindowsToolWindows, PumpingDeliversTheWindowsOwnMessagesAndNeverBlocks) {
  ToolWindows windows;
  auto created = windows.create();
  ASSERT_TRUE(created) << created.error();
  HiddenWindow& window = *created.value();
  window.pump_messages();  // nothing waiting: returns at once
  std::vector<UINT> delivered;
  ::SetWindowLongPtrW(handle_of(window), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&delivered));
  ::SetWindowLongPtrW(handle_of(window), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(recording_procedure));

  // Two messages for the window around one for the thread: the window's are
  // dispatched to it in order, the thread's stays in the queue.
  ASSERT_TRUE(::PostMessageW(handle_of(window), WM_USER + 1, 0, 0));
  ASSERT_TRUE(::PostThreadMessageW(::GetCurrentThreadId(), WM_USER + 2, 0, 0));
  ASSERT_TRUE(::PostMessageW(handle_of(window), WM_USER + 3, 0, 0));
  window.pump_messages();
  EXPECT_EQ(delivered, (std::vector<UINT>{WM_USER + 1, WM_USER + 3}));
  MSG left{};
  ASSERT_TRUE(::PeekMessageW(&left, nullptr, 0, 0, PM_REMOVE)) << "the thread's message was taken";
  EXPECT_EQ(left.message, static_cast<UINT>(WM_USER + 2));
  EXPECT_EQ(left.hwnd, nullptr);
  EXPECT_FALSE(::PeekMessageW(&left, nullptr, 0, 0, PM_NOREMOVE)) << "message " << left.message << " left";
}

TEST(WindowsToolWindows, TheSystemsWindowsWinOverTheHeadlessStandIn) {
  auto platform = make_headless_platform();
  auto app = platform->build(AppBuilder{});
  ASSERT_TRUE(app) << app.error();
  EXPECT_NE(dynamic_cast<ToolWindows*>(app.value()->service<HiddenWindows>()), nullptr);
  EXPECT_NE(app.value()->service<SharedObjects>(), nullptr);
}

}  // namespace
}  // namespace tolvek
