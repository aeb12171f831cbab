#include "platform/linux/cut_off_guard.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace tolvek {
namespace {

// A shared-memory object of three pages, mapped whole, which the test then
// cuts down to its first page as another process could.
class CutObject {
 public:
  CutObject() : name_("/TolvekCutOff-" + std::to_string(::getpid())) {
    fd_ = ::shm_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd_ < 0 || ::ftruncate(fd_, static_cast<off_t>(3 * page)) != 0) return;
    void* start = ::mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (start != MAP_FAILED) bytes = static_cast<std::uint8_t*>(start);
  }
  ~CutObject() {
    if (bytes != nullptr) ::munmap(bytes, 3 * page);
    if (fd_ >= 0) ::close(fd_);
    ::shm_unlink(name_.c_str());
  }
  void cut() { ASSERT_EQ(::ftruncate(fd_, static_cast<off_t>(page)), 0); }

  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::uint8_t* bytes = nullptr;

 private:
  std::string name_;
  int fd_ = -1;
};

TEST(CutOffGuard, ReadsOfPagesCutOffFailEveryTimeAndTheRestStillReads) {
  CutObject object;
  ASSERT_NE(object.bytes, nullptr);
  object.bytes[object.page - 1] = 7;
  std::array<std::uint8_t, 16> out{};
  ASSERT_TRUE(copy_from_mapping(out.data(), object.bytes + 2 * object.page, out.size()));

  object.cut();
  for (int again = 0; again < 3; ++again) {
    EXPECT_FALSE(copy_from_mapping(out.data(), object.bytes + 2 * object.page, out.size()));
    EXPECT_FALSE(copy_from_mapping(out.data(), object.bytes + object.page - 8, out.size()))
        << "across the cut";
    std::uint32_t value = 0;
    EXPECT_FALSE(
        load_from_mapping(*reinterpret_cast<std::atomic<std::uint32_t>*>(object.bytes + object.page), value));
  }
  ASSERT_TRUE(copy_from_mapping(out.data(), object.bytes + object.page - out.size(), out.size()));
  EXPECT_EQ(out.back(), 7);
}

// What SIGBUS did before the guard took it over, in each case below.
enum class Before { default_action, ignored, plain_handler, info_handler };

std::atomic<int> handled{0};
void count_plain(int) { handled.fetch_add(1); }
void count_info(int, siginfo_t*, void*) { handled.fetch_add(1); }

void set_before(Before before) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  switch (before) {
    case Before::default_action:
      action.sa_handler = SIG_DFL;
      break;
    case Before::ignored:
      action.sa_handler = SIG_IGN;
      break;
    case Before::plain_handler:
      action.sa_handler = count_plain;
      break;
    case Before::info_handler:
      action.sa_flags = SA_SIGINFO;
      action.sa_sigaction = count_info;
      break;
  }
  ::sigaction(SIGBUS, &action, nullptr);
}

// With the guard's handler in place, an unguarded read of a page cut off.
void read_past_a_cut_unguarded(Before before) {
  set_before(before);
  CutObject object;
  std::array<std::uint8_t, 16> out{};
  (void)copy_from_mapping(out.data(), object.bytes, out.size());
  object.cut();
  const volatile std::uint8_t* unguarded = object.bytes + 2 * object.page;
  (void)*unguarded;
}

TEST(CutOffGuardDeathTest, AnyOtherBusErrorStillEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // As without the guard, a fault can't be ignored.
  for (const Before before : {Before::default_action, Before::ignored}) {
    EXPECT_EXIT(read_past_a_cut_unguarded(before), testing::KilledBySignal(SIGBUS), "");
  }
}

// How the signal comes: sent to the process, to a thread in the middle of
// guarded reads, or to a thread doing nothing of the kind.
enum class Sending { kill_process, sigqueue_process, tgkill_reading_thread, tgkill_idle_thread };

[[noreturn]] void fail(const char* why) {
  std::fputs(why, stderr);
  std::_Exit(1);
}

// Sets what SIGBUS did before, starts the guard, sends one SIGBUS while one
// thread reads under the guard over and over, and exits with 0 when the
// process lived on as it would have without the guard: a handler before ran
// once, and memory cut short afterwards still reads as refused. Under the
// default action the signal must end it before that.
[[noreturn]] void send_under_guard(Before before, Sending sending) {
  set_before(before);
  CutObject object;
  if (object.bytes == nullptr) fail("no shared memory");
  std::vector<std::uint8_t> out(3 * object.page);
  if (!copy_from_mapping(out.data(), object.bytes, out.size())) fail("the first read failed");

  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::thread reading([&] {
    while (!stop.load()) {
      if (!copy_from_mapping(out.data(), object.bytes, out.size())) fail("a whole object read as cut off");
      reads.fetch_add(1);
    }
  });
  std::thread idle([&] {
    while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (reads.load() == 0) std::this_thread::yield();

  switch (sending) {
    case Sending::kill_process:
      ::kill(::getpid(), SIGBUS);
      break;
    case Sending::sigqueue_process:
      ::sigqueue(::getpid(), SIGBUS, sigval{});
      break;
    case Sending::tgkill_reading_thread:
      ::pthread_kill(reading.native_handle(), SIGBUS);
      break;
    case Sending::tgkill_idle_thread:
      ::pthread_kill(idle.native_handle(), SIGBUS);
      break;
  }
  // A signal lands in microseconds. A handler shows that it did, and is given
  // ten seconds; an ignored signal shows nothing, and is given a tenth.
  const int expected = before == Before::plain_handler || before == Before::info_handler ? 1 : 0;
  for (int wait = 0; wait < (expected == 1 ? 10000 : 100) && handled.load() == 0; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (before == Before::default_action) fail("the process outlived the signal");
  // A signal in the middle of a guarded read is no fault of that read: the
  // reads go on, none refused.
  const int reads_then = reads.load();
  while (reads.load() < reads_then + 100) std::this_thread::yield();
  stop.store(true);
  reading.join();
  idle.join();

  if (handled.load() != expected) fail("the handler before ran a wrong number of times");
  object.cut();
  if (copy_from_mapping(out.data(), object.bytes + 2 * object.page, object.page))
    fail("a cut-off read succeeded");
  std::_Exit(0);
}

TEST(CutOffGuardDeathTest, ASentBusSignalGetsTheActionItHadBefore) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Sending sending : {Sending::kill_process, Sending::sigqueue_process,
                                Sending::tgkill_reading_thread, Sending::tgkill_idle_thread}) {
    SCOPED_TRACE("sending " + std::to_string(static_cast<int>(sending)));
    EXPECT_EXIT(send_under_guard(Before::default_action, sending), testing::KilledBySignal(SIGBUS), "");
    for (const Before before : {Before::ignored, Before::plain_handler, Before::info_handler}) {
      SCOPED_TRACE("before " + std::to_string(static_cast<int>(before)));
      EXPECT_EXIT(send_under_guard(before, sending), testing::ExitedWithCode(0), "");
    }
  }
}

}  // namespace
}  // namespace tolvek
