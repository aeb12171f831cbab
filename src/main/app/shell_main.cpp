#include "main/app/shell_main.hpp"

#include "base/log.hpp"
#include "base/panic.hpp"
#include "main/app/shell.hpp"
#include "main/app/stop_request_relay.hpp"

namespace tolvek {

int main(const PlatformMaker& make_platform, const ShellParts& parts) {
  reset_log();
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
