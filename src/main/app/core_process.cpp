#include "main/app/core_process.hpp"

#include <memory>
#include <string>

#include "base/log.hpp"
#include "main/app/core_output_line.hpp"
#include "main/app/start_page.hpp"

namespace tolvek {

void log_core_output(ChildEvents& events) {
  while (auto event = events.next()) log_line(core_output_line(*event));
}

void start_core(ShellContext& context) {
  auto fail = [&](const std::string& error) {
    log_line("core could not start: " + error);
    show_start_error(context, "Tolvek couldn't start: " + error);
  };
  auto program = context.children.sidecar("tolvek-core");
  if (!program) return fail(program.error());
  auto spawned = context.children.spawn(program.value(), {"--no-browser"});
  if (!spawned) return fail(spawned.error());

  SpawnedChild& child = spawned.value();
  log_line("core started (pid " + std::to_string(child.handle->pid()) + ")");
  // An earlier core is let go, not ended; its relay runs on to its end.
  *context.shell.core_process.lock() = std::move(child.handle);
  std::shared_ptr<ChildEvents> events = std::move(child.events);
  context.start_thread([events] { log_core_output(*events); });
}

void stop_core(ShellContext& context) {
  // The kill happens under the lock, so a start cannot slip in between.
  auto core = context.shell.core_process.lock();
  if (auto child = std::move(*core)) (void)child->kill();
}

}  // namespace tolvek
