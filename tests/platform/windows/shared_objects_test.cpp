#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>

#include "irsdk/layout.hpp"
#include "platform/shared_memory.hpp"
#include "simulator_process.hpp"

namespace tolvek {
namespace {

using namespace std::chrono_literals;
using test::SimulatorProcess;
using test::unique_local_name;
namespace h = vxf::irsdk_header_field;

// Widens each char on its own, which is only right for ASCII; the names from unique_local_name are
// ASCII.
std::wstring wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Reads four bytes at offset in host byte order; a failed copy is recorded as a test failure and
// the value reads as zero.
std::int32_t field(const SharedView& view, std::uint64_t offset) {
  std::array<std::uint8_t, 4> bytes{};
  EXPECT_TRUE(view.copy(offset, bytes));
  std::int32_t value = 0;
  std::memcpy(&value, bytes.data(), sizeof value);
  return value;
}

// The newest tick count among the buffers in use.
std::int32_t newest_tick(const SharedView& view) {
  // Starting at the minimum lets any tick beat it, and a header with no buffers leaves it there.
  std::int32_t newest = std::numeric_limits<std::int32_t>::min();
  const std::int32_t buffers = field(view, h::kNumBuf);
  // Reads at most four buffer entries, whatever kNumBuf claims.
  for (std::int32_t i = 0; i < buffers && i < 4; ++i) {
    // Entries sit kIrsdkVarBufSize apart from kVarBuf, so i = 2 reads kVarBuf + 2 *
    // kIrsdkVarBufSize + kVarBufTickCount.
    newest = std::max(newest, field(view, h::kVarBuf + static_cast<std::uint64_t>(i) * vxf::kIrsdkVarBufSize +
                                              h::kVarBufTickCount));
  }
  return newest;
}

// The simulator stand-in in another process writes the memory and signals
// the event; this process reads them as the force loop does.
TEST(WindowsSharedObjects, ReadTheMemoryAndEventAnotherProcessWrites) {
  const std::string memory = unique_local_name("Memory");
  const std::string event = unique_local_name("Event");
  const auto objects = make_shared_objects();
  // Opening must fail before the writer exists, so opening does not create the object.
  EXPECT_EQ(objects->open_view(memory), nullptr) << "nothing there before the writer";
  EXPECT_EQ(objects->open_event(event), nullptr);

  SimulatorProcess writer({L"--memory", wide(memory), L"--event", wide(event)});
  ASSERT_TRUE(writer.ready()) << writer.error();
  auto view = objects->open_view(memory);
  auto signals = objects->open_event(event);
  ASSERT_NE(view, nullptr);
  ASSERT_NE(signals, nullptr);

  // The size is the mapped region's: whole pages, holding the whole layout.
  SYSTEM_INFO system{};
  ::GetSystemInfo(&system);
  const std::uint64_t size = view->size();
  EXPECT_EQ(size % system.dwPageSize, 0U) << size;
  const std::int32_t buffer_length = field(*view, h::kBufLen);
  // Index 2 is the last buffer because the header is expected to list three; its offset plus the
  // buffer length must fit in the view.
  const auto last_buffer_end =
      static_cast<std::uint64_t>(field(*view, h::kVarBuf + 2 * vxf::kIrsdkVarBufSize + h::kVarBufBufOffset)) +
      static_cast<std::uint64_t>(buffer_length);
  EXPECT_GE(size, last_buffer_end);
  // Only bit 0 of the status word is checked.
  EXPECT_EQ(field(*view, h::kStatus) & 1, 1) << "connected";
  EXPECT_EQ(field(*view, h::kNumBuf), 3);

  // Ticks arrive with the event, about 60 a second.
  ASSERT_EQ(signals->wait(2000ms), EventWait::kSignalled);
  const std::int32_t first = newest_tick(*view);
  int signalled = 0;
  for (int i = 0; i < 5; ++i) {
    if (signals->wait(2000ms) == EventWait::kSignalled) ++signalled;
  }
  EXPECT_EQ(signalled, 5);
  EXPECT_GT(newest_tick(*view), first);

  // stop closes the writer's input, and it must exit with code 0.
  ASSERT_EQ(writer.stop(), std::optional<DWORD>(0));
  // The view stays readable after the writer has gone; nobody signals any more.
  EXPECT_EQ(view->size(), size);
  EXPECT_EQ(field(*view, h::kNumBuf), 3);
  EXPECT_EQ(signals->wait(100ms), EventWait::kTimedOut);
  // Once the last reader lets go too, the names are free.
  view.reset();
  signals.reset();
  // With every handle closed, the named objects are gone and opening fails again.
  EXPECT_EQ(objects->open_view(memory), nullptr);
  EXPECT_EQ(objects->open_event(event), nullptr);
}

TEST(WindowsSharedObjects, CopyStaysInsideTheView) {
  const std::string name = unique_local_name("Bounds");
  const auto objects = make_shared_objects();
  auto writer = objects->create_memory(name, 100);
  ASSERT_NE(writer, nullptr);
  ASSERT_EQ(writer->bytes().size(), 100U);
  // Byte i holds i + 1, so offset 96 reads 97.
  for (std::size_t i = 0; i < 100; ++i) writer->bytes()[i] = static_cast<std::uint8_t>(i + 1);
  auto view = objects->open_view(name);
  ASSERT_NE(view, nullptr);
  // The view's size is whole pages, so it can exceed the 100 bytes asked for.
  const std::uint64_t size = view->size();
  ASSERT_GE(size, 100U);

  struct Case {
    const char* what;
    std::uint64_t offset;
    std::size_t length;
    bool copied;
  };
  std::array<std::uint8_t, 8> out{};
  // A copy ending past size fails, as does a zero-length copy starting past size; a zero-length
  // copy exactly at size succeeds. An offset near 2^64, whose end would wrap around, is refused.
  for (const Case& c :
       {Case{"start", 0, 4, true}, Case{"last bytes", size - 8, 8, true},
        Case{"one past the end", size - 7, 8, false}, Case{"empty at the end", size, 0, true},
        Case{"empty beyond", size + 1, 0, false}, Case{"offset overflowing", ~0ULL - 2, 8, false}}) {
    // 0xEE marks bytes the copy never touched.
    out.fill(0xEE);
    EXPECT_EQ(view->copy(c.offset, std::span(out.data(), c.length)), c.copied) << c.what;
    if (!c.copied) {
      EXPECT_EQ(out[0], 0xEE) << c.what << ": nothing copied";
    }
  }
  ASSERT_TRUE(view->copy(96, std::span(out.data(), 4)));
  EXPECT_EQ(out[0], 97);
  EXPECT_EQ(out[3], 100);
  // The pages' tail beyond what was asked for reads as zeros.
  ASSERT_TRUE(view->copy(size - 4, std::span(out.data(), 4)));
  EXPECT_EQ(out[0], 0);
}

TEST(WindowsSharedObjects, RefusesTakenAndUnusableNames) {
  const auto objects = make_shared_objects();
  const std::string memory = unique_local_name("Taken");
  const std::string event = unique_local_name("TakenEvent");
  auto first = objects->create_memory(memory, 64);
  auto first_event = objects->create_event(event);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first_event, nullptr);
  // A second create under a live name fails instead of sharing the first object.
  EXPECT_EQ(objects->create_memory(memory, 64), nullptr) << "the name is someone else's";
  EXPECT_EQ(objects->create_event(event), nullptr);
  EXPECT_NE(objects->open_view(memory), nullptr) << "the refusal left the first alone";

  // A zero-byte region is refused.
  EXPECT_EQ(objects->create_memory(unique_local_name("Empty"), 0), nullptr);
  for (const std::string& bad :
       {std::string(), std::string("Local\\Bad\xff"), std::string("Local\\Nul\0x", 11)}) {
    EXPECT_EQ(objects->create_memory(bad, 64), nullptr);
    EXPECT_EQ(objects->create_event(bad), nullptr);
    EXPECT_EQ(objects->open_view(bad), nullptr);
    EXPECT_EQ(objects->open_event(bad), nullptr);
  }
}

TEST(WindowsSharedObjects, ASignalWakesAWaiterAndIsNeverLeftSet) {
  const auto objects = make_shared_objects();
  const std::string name = unique_local_name("Signal");
  auto signal = objects->create_event(name);
  ASSERT_NE(signal, nullptr);
  auto event = objects->open_event(name);
  ASSERT_NE(event, nullptr);

  signal->signal();
  // A signal with no waiter does not stay set.
  EXPECT_EQ(event->wait(20ms), EventWait::kTimedOut) << "a signal nobody waited for is gone";

  // The waiter's start is not observable, so the signal repeats until it wakes.
  std::atomic<bool> woke{false};
  // kFailed as the start value makes the test fail if the waiter never writes a result.
  EventWait result = EventWait::kFailed;
  std::thread waiter([&] {
    result = event->wait(5000ms);
    woke = true;
  });
  // Up to 2000 rounds of 2 ms, about 4 s, stays inside the waiter's 5 s timeout.
  for (int i = 0; i < 2000 && !woke; ++i) {
    signal->signal();
    std::this_thread::sleep_for(2ms);
  }
  waiter.join();
  EXPECT_EQ(result, EventWait::kSignalled);
  // The wake used up the signal, so an immediate wait times out.
  EXPECT_EQ(event->wait(0ms), EventWait::kTimedOut);
}

}  // namespace
}  // namespace tolvek
