// The control thread: the runtime's only link with the core. Each turn posts
// the status, stores the settings of the answer and starts a loop when the
// core asks for one.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "base/loop_clock.hpp"
#include "core_link/core_link.hpp"
#include "vx_force/loop/force_loop_starter.hpp"
#include "vx_force/shared/vx_shared.hpp"

namespace tolvek::vx {

inline constexpr std::chrono::milliseconds kIdleTurnPause{1000};
inline constexpr std::chrono::milliseconds kActiveTurnPause{200};

class VxControl {
 public:
  VxControl(std::shared_ptr<VxShared> shared, ForceLoopStarter& starter, CoreLink& core);

  // One exchange with the core; returns the pause before the next one.
  std::chrono::milliseconds turn();

 private:
  void start_or_stand_down(bool run, bool was_active, bool was_fault);

  std::shared_ptr<VxShared> shared_;
  ForceLoopStarter& starter_;
  CoreLink& core_;
};

// Turns for the life of the process; a failed exchange is tried again after
// the usual pause.
[[noreturn]] void run_vx_control(VxControl& control, LoopClock& clock);

// The shell's control thread on the process's record, talking to `core`; it
// starts `loop` on request, or the stand-in force loop when no loop is given
// (no platform services for one).
[[noreturn]] void vx_control_thread(CoreLink& core, ForceLoopBody loop = {});

}  // namespace tolvek::vx
