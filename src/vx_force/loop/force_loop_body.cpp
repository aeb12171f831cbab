#include "vx_force/loop/force_loop_body.hpp"

#include <utility>

#include "vx_force/loop/force_loop_thread.hpp"

namespace tolvek::vx {

ForceLoopBody force_loop_body(ForceServices force) {
  auto services = std::make_shared<const LoopServices>(
      LoopServices{std::move(force), system_loop_tuning(), start_detached_thread, {}});
  return [services](const std::shared_ptr<VxShared>& shared) { force_loop_thread(shared, *services); };
}

}  // namespace tolvek::vx
