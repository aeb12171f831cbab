// Linked into a copy of the shell: a thread still at work when the shell
// ends, and a static object whose destructor waits for it to finish, which
// it never does, as a library's clean-up can wait for a lock such a thread
// holds.
#include <atomic>
#include <chrono>
#include <thread>

namespace {

class WaitsForTheBusyThread {
 public:
  WaitsForTheBusyThread() {
    std::thread([this] {
      for (;;) {
        turns_.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }).detach();
  }
  ~WaitsForTheBusyThread() {
    while (!finished_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

 private:
  std::atomic<long> turns_{0};
  std::atomic<bool> finished_{false};
};

WaitsForTheBusyThread busy_library;

}  // namespace
