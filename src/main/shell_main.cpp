/*
 * Assembles the application from the shell's parts and a managed Shell state, builds it on the
 * given platform and runs its event loop.
 */
#include "main/shell_main.hpp"

#include "main/core_request.hpp"
#include "main/log.hpp"
#include "main/panic.hpp"
#include "main/shell.hpp"

namespace tolvek {

AppContext app_context() {
  // The remote origin covers every path under the core's base address and applies to the main
  // window and to the panel windows, whose labels start with panel-.
  return AppContext{
      .identifier = "com.tolvek.shell",
      .product_name = "Tolvek",
      .version = "0.1.543",
      .remote_origin = std::string(CORE_BASE_URL) + "/*",
      .remote_windows = {"main", "panel-*"},
  };
}

int main(AppPlatform& platform, const ShellParts& parts) {
  reset_log();
  // A fixed text: it does not follow the program's version.
  log_line("Tolvek 0.1.0");
  install_panic_hook();

  AppBuilder builder;
  for (const auto& plugin : parts.plugins) builder.plugin(plugin);
  builder.manage(std::make_shared<Shell>());
  builder.setup(parts.setup);

  auto app = platform.build(builder, app_context());
  // If the build fails, the loop never runs and the process exits with 1.
  if (!app.ok()) {
    log_line("could not start: " + app.error());
    return 1;
  }
  log_line("started");
  return app.value()->run(parts.on_run_event);
}

}  // namespace tolvek
