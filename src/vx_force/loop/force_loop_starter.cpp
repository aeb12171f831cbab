/*
 * Starts the loop body on a detached thread named "vx-force", returning the system's error text if
 * the thread cannot be created.
 */
#include "vx_force/loop/force_loop_starter.hpp"

#include <system_error>
#include <thread>

#include "base/panic.hpp"
#include "platform/thread_name.hpp"

namespace tolvek::vx {

Result<Unit> ThreadForceLoopStarter::start(std::shared_ptr<VxShared> shared) {
  try {
    spawn_thread([body = body_, shared = std::move(shared)] {
      name_current_thread("vx-force");
      body(shared);
    }).detach();
  } catch (const std::system_error& error) {
    return Failure{error.code().message()};
  }
  return Unit{};
}

}  // namespace tolvek::vx
