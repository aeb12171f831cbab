#include "vx_force/loop/loop_tuning.hpp"

#include "platform/thread_tuning.hpp"

namespace tolvek::vx {

namespace {

// Each request goes to the system as it is; what a system has no need of it
// answers itself. One per loop: it holds the loop thread's real-time grant.
class SystemLoopTuning final : public LoopTuning {
 public:
  bool begin_timer_period() override { return begin_fine_timer_period(); }
  void end_timer_period() override { end_fine_timer_period(); }
  void keep_timer_resolution_in_background() override { (void)keep_timer_period_in_background(); }
  bool use_realtime_scheduling() override {
    realtime_ = tolvek::use_realtime_scheduling();
    return realtime_ != nullptr;
  }
  void revert_realtime_scheduling() override { realtime_.reset(); }
  void raise_thread_priority() override { (void)tolvek::raise_thread_priority(); }

 private:
  std::unique_ptr<RealtimeScheduling> realtime_;
};

}  // namespace

std::shared_ptr<LoopTuning> system_loop_tuning() { return std::make_shared<SystemLoopTuning>(); }

}  // namespace tolvek::vx
