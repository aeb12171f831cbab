/*
 * Starts a detached thread that names itself and then runs the body; a std::system_error while
 * starting it becomes a Failure carrying the error's text.
 */
#include "vx_force/loop/loop_services.hpp"

#include <string>
#include <system_error>
#include <thread>

#include "base/panic.hpp"
#include "platform/thread_name.hpp"

namespace tolvek::vx {

Result<Unit> start_detached_thread(std::string_view name, std::function<void()> body) {
  try {
    // The name is copied into the lambda, so the detached thread never reads the caller's view.
    std::thread thread = spawn_thread([name = std::string(name), body = std::move(body)] {
      name_current_thread(name);
      body();
    });
    thread.detach();
    return Unit{};
  } catch (const std::system_error& error) {
    return Failure{error.what()};
  }
}

}  // namespace tolvek::vx
