#include "main/app/closing.hpp"

#include "base/log.hpp"
#include "main/app/core_process.hpp"

namespace tolvek {

void start_closing(ShellContext& context) {
  if (context.shell.closing.exchange(true)) return;
  log_line("closing: asking the core to stop");
  context.start_thread([&context] { shutdown_thread(context); });
}

void shutdown_thread(ShellContext& context) {
  context.stop_vx_force();
  if (auto quit = context.core.post_quit(); !quit)
    log_line("closing: the core didn't answer (" + quit.error() + ")");
  // The time is looked at only after an answer, so a core that stops
  // answering ends the wait at once.
  const auto asked = context.clock.now();
  while (context.core.fetch_layout() && context.clock.now() - asked < kClosingWaitLimit) {
    context.clock.sleep_for(kClosingPollPause);
  }
  log_line("closing");
  context.request_exit(0);
}

void on_window_event(ShellContext& context, const WindowEvent& event) {
  if (event.label != "main" || event.kind != WindowEvent::Kind::close_requested) return;
  log_line("app window closed");
  if (event.prevent_close) *event.prevent_close = true;
  start_closing(context);
}

void on_stop_request(ShellContext& context) {
  if (!context.shell.closing.load()) {
    start_closing(context);
    return;
  }
  log_line("closing: stopping at once");
  context.request_exit(0);
}

void on_exit(ShellContext& context) {
  // First, so that a hand-over under way starts no core for stop_core to miss.
  context.updates.on_shell_exit();
  context.stop_vx_force();
  stop_core(context);
}

}  // namespace tolvek
