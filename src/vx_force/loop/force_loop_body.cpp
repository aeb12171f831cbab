#include "vx_force/loop/force_loop_body.hpp"

#include <utility>

#include "vx_force/loop/force_loop_thread.hpp"

namespace tolvek::vx {

ForceLoopBody force_loop_body(ForceServices force) {
  // The tuning is made for each run: it holds that run's real-time grant.
  return [force = std::move(force)](const std::shared_ptr<VxShared>& shared) {
    const LoopServices services{force, system_loop_tuning(), start_detached_thread, {}};
    force_loop_thread(shared, services);
  };
}

}  // namespace tolvek::vx
