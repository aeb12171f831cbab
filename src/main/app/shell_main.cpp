#include "main/app/shell_main.hpp"

#include "base/log.hpp"
#include "base/panic.hpp"
#include "main/app/shell.hpp"

namespace tolvek {

int main(AppPlatform& platform, const ShellParts& parts) {
  reset_log();
  // A fixed text: it does not follow the program's version.
  log_line("Tolvek 0.1.0");
  install_panic_hook();

  AppBuilder builder;
  for (const auto& plugin : parts.plugins) builder.plugin(plugin);
  builder.manage(std::make_shared<Shell>());
  builder.setup(parts.setup);

  auto app = platform.build(builder);
  if (!app.ok()) {
    log_line("could not start: " + app.error());
    return 1;
  }
  log_line("started");
  return app.value()->run(parts.on_run_event);
}

}  // namespace tolvek
