#include "platform/thread_tuning.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tolvek {

bool use_realtime_scheduling() noexcept {
  sched_param param{};
  param.sched_priority = ::sched_get_priority_min(SCHED_FIFO);
  return param.sched_priority >= 0 && ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &param) == 0;
}

bool raise_thread_priority() noexcept {
  // On Linux a thread's nice value is its own: lower it for this thread only.
  const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
  return ::setpriority(PRIO_PROCESS, thread, -10) == 0;
}

void use_normal_scheduling() noexcept {
  sched_param param{};
  ::pthread_setschedparam(::pthread_self(), SCHED_OTHER, &param);
}

}  // namespace tolvek
