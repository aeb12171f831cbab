#include "platform/thread_name.hpp"

#include <pthread.h>

#include <string>

namespace tolvek {

namespace {
// The kernel keeps 16 bytes with the terminating NUL and refuses longer
// names outright: "vx-force-watchdog" would otherwise stay unnamed.
constexpr std::size_t kLongestThreadName = 15;
}  // namespace

void name_current_thread(std::string_view name) noexcept {
  try {
    const std::string cut(name.substr(0, kLongestThreadName));
    pthread_setname_np(pthread_self(), cut.c_str());
  } catch (...) {
  }
}

}  // namespace tolvek
