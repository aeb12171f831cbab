#include "platform/stop_signals.hpp"

#include <signal.h>

#include <thread>

namespace tolvek {

void on_stop_request(std::function<void()> action) {
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // Blocked here, and so in every thread started later: only the waiter sees them.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  std::thread([stop_signals, action = std::move(action)] {
    for (;;) {
      int signal = 0;
      if (sigwait(&stop_signals, &signal) == 0) action();
    }
  }).detach();
}

}  // namespace tolvek
