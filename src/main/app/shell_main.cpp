#include "main/app/shell_main.hpp"

#include <cstdio>

#include "base/console_line.hpp"
#include "base/log.hpp"
#include "base/panic.hpp"
#include "main/app/shell.hpp"
#include "main/app/stop_request_relay.hpp"
#include "platform/closed_output.hpp"
#include "platform/instance_lock.hpp"

namespace tolvek {

namespace {

// One shell at a time: the lock lives beside the log, in the shell's own
// folder. Without such a folder there is nothing to lock, and nothing to
// protect either: no log.
InstanceLockAttempt take_shell_lock() {
  const auto folder = make_log_folder();
  if (!folder) return {};
  const auto file = *folder / "tolvek.lock";
  auto attempt = take_instance_lock(file);
  if (attempt.outcome == InstanceLockAttempt::Outcome::unavailable && !attempt.error.empty())
    print_line(stderr, "Tolvek: cannot take the lock " + file.string() + ": " + attempt.error);
  return attempt;
}

}  // namespace

int main(const PlatformMaker& make_platform, const ShellParts& parts) {
  // Output whose reader has gone (a closed terminal, `tolvek | head -1`)
  // must not end the shell past its closing sequence.
  keep_running_when_output_closes();
  // Before the log is touched: a second shell must leave the running one's
  // log, core and panels alone. Held until the process ends.
  const auto lock = take_shell_lock();
  if (lock.outcome == InstanceLockAttempt::Outcome::taken) {
    print_line(stderr, "Tolvek is already running");
    return kAlreadyRunningExitCode;
  }
  // The shell's only diagnostic output: when it cannot be written, an older
  // run's log would pass for this one's.
  if (const auto unwritable = reset_log()) print_line(stderr, "Tolvek: " + *unwritable);
  // A fixed text: it does not follow the program's version.
  log_line("Tolvek 0.1.0");
  // From here on no stop request is lost, however long the desktop takes to
  // start: the ones that come before the application runs wait for it.
  auto stops = std::make_shared<StopRequestRelay>();
  if (parts.take_stop_requests) parts.take_stop_requests([stops] { stops->request(); });
  install_panic_hook();

  AppBuilder builder;
  for (const auto& plugin : parts.plugins) builder.plugin(plugin);
  builder.manage(std::make_shared<Shell>());
  builder.setup(parts.setup);

  const auto platform = make_platform();
  auto app = platform->build(builder);
  if (!app.ok()) {
    log_line("could not start: " + app.error());
    return 1;
  }
  log_line("started");
  std::weak_ptr<App> weak = app.value();
  stops->hand_to([weak] {
    if (auto running = weak.lock()) (void)running->dispatch(RunEvent{RunEvent::Kind::stop_requested});
  });
  return app.value()->run(parts.on_run_event);
}

}  // namespace tolvek
