#include "platform/stop_signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace tolvek {
namespace {

// Where the signal handler leaves word of a stop request. A handler can
// reach nothing but a global, and may do nothing but write.
int stop_pipe_writer = -1;

void note_stop_signal(int) {
  const int saved = errno;
  const char signal_byte = 1;
  (void)!::write(stop_pipe_writer, &signal_byte, 1);
  errno = saved;
}

}  // namespace

void on_stop_request(std::function<void()> action) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return;
  stop_pipe_writer = ends[1];
  // A handler rather than a waiting thread with the signals blocked: some
  // libraries start threads before main() runs, and a signal that reaches one
  // of those would never reach the waiter. Installed before anything else
  // asks for them, these handlers also keep libraries that only install
  // their own over the default action (SDL) from taking the signals.
  struct sigaction handler {};
  handler.sa_handler = &note_stop_signal;
  sigemptyset(&handler.sa_mask);
  handler.sa_flags = SA_RESTART;
  // The terminal closing (SIGHUP) is a stop request too: the default action
  // would end the program without its closing sequence.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &handler, nullptr);
  std::thread([reader = ends[0], action = std::move(action)] {
    char signal_byte = 0;
    for (;;) {
      const auto got = ::read(reader, &signal_byte, 1);
      if (got == 1) {
        action();
      } else if (got < 0 && errno == EINTR) {
        continue;
      } else {
        return;
      }
    }
  }).detach();
}

}  // namespace tolvek
