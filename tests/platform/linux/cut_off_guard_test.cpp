#include "platform/linux/cut_off_guard.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdint>
#include <string>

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

// With the guard's handler in place, an unguarded read of a page cut off.
void read_past_a_cut_unguarded() {
  CutObject object;
  std::array<std::uint8_t, 16> out{};
  (void)copy_from_mapping(out.data(), object.bytes, out.size());
  object.cut();
  const volatile std::uint8_t* unguarded = object.bytes + 2 * object.page;
  (void)*unguarded;
}

TEST(CutOffGuardDeathTest, AnyOtherBusErrorStillEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(read_past_a_cut_unguarded(), "");
}

}  // namespace
}  // namespace tolvek
