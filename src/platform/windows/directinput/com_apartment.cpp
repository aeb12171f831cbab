#include "platform/windows/directinput/com_apartment.hpp"

#include <objbase.h>

namespace tolvek {

namespace {

// Left when the thread ends, on that same thread, as COM requires.
class ThreadApartment {
 public:
  ThreadApartment() noexcept : joined_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
  ~ThreadApartment() {
    if (joined_) CoUninitialize();
  }
  ThreadApartment(const ThreadApartment&) = delete;
  ThreadApartment& operator=(const ThreadApartment&) = delete;

 private:
  bool joined_;
};

}  // namespace

void join_com_for_this_thread() noexcept { thread_local ThreadApartment apartment; }

}  // namespace tolvek
