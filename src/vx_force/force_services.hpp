// The platform services the force loop and its companion threads use,
// shared so the detached companions keep them alive for as long as they run.
#pragma once

#include <functional>
#include <memory>

#include "platform/deadline_timer.hpp"
#include "platform/force_feedback_wheel.hpp"
#include "platform/hidden_window.hpp"
#include "platform/shared_memory.hpp"
#include "vx_force/iracing/irsdk_names.hpp"
#include "vx_force/timing/force_clock.hpp"

namespace tolvek::vx {

struct ForceServices {
  std::shared_ptr<SharedObjects> shared_objects;  // the simulator's memory and event
  std::shared_ptr<FfbInputSystem> wheel_input;
  std::shared_ptr<HiddenWindows> windows;
  std::shared_ptr<ForceClock> clock;
  // The loop's high-resolution timer; null (or a null timer) means plain sleeps.
  std::function<std::unique_ptr<DeadlineTimer>()> make_timer;
  IrsdkNames irsdk_names;
};

}  // namespace tolvek::vx
