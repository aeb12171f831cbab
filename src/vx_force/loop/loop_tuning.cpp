#include "vx_force/loop/loop_tuning.hpp"

#include "platform/thread_tuning.hpp"

namespace tolvek::vx {

namespace {

// The system's timers already wake at the precision asked for, and its
// background programs keep it, so only the scheduling needs asking for.
class SystemLoopTuning final : public LoopTuning {
 public:
  bool begin_timer_period() override { return false; }
  void end_timer_period() override {}
  void keep_timer_resolution_in_background() override {}
  bool use_realtime_scheduling() override { return tolvek::use_realtime_scheduling(); }
  void revert_realtime_scheduling() override { tolvek::use_normal_scheduling(); }
  void raise_thread_priority() override { (void)tolvek::raise_thread_priority(); }
};

}  // namespace

std::shared_ptr<LoopTuning> system_loop_tuning() { return std::make_shared<SystemLoopTuning>(); }

}  // namespace tolvek::vx
