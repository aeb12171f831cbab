#include "platform/thread_tuning.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <new>

namespace tolvek {

namespace {

class FifoScheduling final : public RealtimeScheduling {
 public:
  ~FifoScheduling() override {
    sched_param param{};
    ::pthread_setschedparam(::pthread_self(), SCHED_OTHER, &param);
  }
};

}  // namespace

// The system's timers already wake at the precision asked for, and a
// program in the background keeps it: nothing to ask for.
bool begin_fine_timer_period() noexcept { return false; }
void end_fine_timer_period() noexcept {}
bool keep_timer_period_in_background() noexcept { return false; }

std::unique_ptr<RealtimeScheduling> use_realtime_scheduling() noexcept {
  sched_param param{};
  param.sched_priority = ::sched_get_priority_min(SCHED_FIFO);
  if (param.sched_priority < 0 || ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &param) != 0) {
    return nullptr;
  }
  auto granted = std::unique_ptr<RealtimeScheduling>(new (std::nothrow) FifoScheduling);
  if (granted == nullptr) {
    param.sched_priority = 0;
    ::pthread_setschedparam(::pthread_self(), SCHED_OTHER, &param);
  }
  return granted;
}

bool raise_thread_priority() noexcept {
  // On Linux a thread's nice value is its own: lower it for this thread only.
  const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
  return ::setpriority(PRIO_PROCESS, thread, -10) == 0;
}

}  // namespace tolvek
