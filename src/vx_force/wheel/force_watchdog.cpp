#include "vx_force/wheel/force_watchdog.hpp"

#include "base/log.hpp"
#include "platform/thread_name.hpp"
#include "platform/thread_tuning.hpp"

namespace tolvek::vx {

bool watchdog_check(VxShared& shared, double now_ms) {
  // The flag first: a take refreshes the heartbeat and then sets the flag, so
  // a flag seen set comes with that fresh heartbeat. The other order can pair
  // the heartbeat from before a slow take with the flag it then set.
  const bool held = shared.wheel_held.load();
  const std::uint64_t heartbeat_us = shared.heartbeat_us.load();
  if (shared.stuck.load()) return false;  // the loop has not answered the last one yet
  if (!held || !(now_ms - static_cast<double>(heartbeat_us) / 1000.0 > kStallLimitMs)) return false;
  shared.stuck = true;
  {
    auto device = shared.device.lock();
    if (*device) (*device)->stop_all_forces();
  }
  log_line("ZU Viziz: loop stuck, wheel forces stopped");
  return true;
}

void force_watchdog_thread(CompanionStop stop, std::shared_ptr<VxShared> shared,
                           std::shared_ptr<ForceClock> clock) {
  name_current_thread(kWatchdogThreadName);
  (void)raise_thread_priority();
  while (!stop->load()) {
    clock->sleep_ms(kWatchdogPeriodMs);
    // The stop flag may have come during the sleep: a loop that ended is not stuck.
    if (stop->load()) break;
    watchdog_check(*shared, clock->now_ms());
  }
}

}  // namespace tolvek::vx
