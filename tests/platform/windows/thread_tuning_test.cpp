// The force loop's set-up on its thread and its undoing, newest first, as
// the loop does it. What Wine grants is printed: it says nothing of Windows.
#include "platform/thread_tuning.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "platform/thread_name.hpp"

namespace tolvek {
namespace {

const char* yes_no(bool value) { return value ? "yes" : "no"; }

TEST(WindowsThreadTuning, SetUpAndUndoOnTheLoopsThread) {
  // A thread of its own, as the loop has: priorities stay with it.
  std::thread loop([] {
    ASSERT_EQ(::GetThreadPriority(::GetCurrentThread()), THREAD_PRIORITY_NORMAL);
    const bool period = begin_fine_timer_period();
    EXPECT_TRUE(period) << "a 1 ms period is within every system's range";
    const bool background = keep_timer_period_in_background();
    const DWORD background_error = background ? 0 : ::GetLastError();
    std::unique_ptr<RealtimeScheduling> realtime = use_realtime_scheduling();
    const int realtime_priority = ::GetThreadPriority(::GetCurrentThread());
    bool raised = false;
    if (!realtime) {
      raised = raise_thread_priority();
      EXPECT_TRUE(raised);
      EXPECT_EQ(::GetThreadPriority(::GetCurrentThread()), THREAD_PRIORITY_HIGHEST);
    }
    std::printf(
        "[figures] timer period granted %s; power throttling off %s (error %lu); MMCSS \"Pro Audio\" %s "
        "(thread priority then %d); raised priority instead %s\n",
        yes_no(period), yes_no(background), background_error, yes_no(realtime != nullptr), realtime_priority,
        yes_no(raised));

    realtime.reset();
    if (period) end_fine_timer_period();
    if (!raised) {
      EXPECT_EQ(::GetThreadPriority(::GetCurrentThread()), THREAD_PRIORITY_NORMAL);
    }
  });
  loop.join();
}

// Looked up as the back-end does: the toolchain's headers do not declare it.
using GetThreadDescriptionCall = HRESULT(WINAPI*)(HANDLE thread, wchar_t** description);

std::optional<std::wstring> current_thread_description() {
  auto call = reinterpret_cast<GetThreadDescriptionCall>(reinterpret_cast<void (*)()>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  if (call == nullptr) return std::nullopt;
  wchar_t* description = nullptr;
  if (FAILED(call(::GetCurrentThread(), &description)) || description == nullptr) return std::nullopt;
  std::wstring copy(description);
  ::LocalFree(description);
  return copy;
}

TEST(WindowsThreadTuning, NamesTheThreadForDebuggers) {
  std::thread named([] {
    if (!current_thread_description()) GTEST_SKIP() << "this system keeps no thread descriptions";
    name_current_thread("vx-force-stamps");
    EXPECT_EQ(current_thread_description(), std::optional<std::wstring>(L"vx-force-stamps"));
    name_current_thread("bad \xff name");
    EXPECT_EQ(current_thread_description(), std::optional<std::wstring>(L"vx-force-stamps"))
        << "a name that is not UTF-8 changes nothing";
  });
  named.join();
}

}  // namespace
}  // namespace tolvek
