// The watchdog thread ("vx-force-watchdog"): stops the wheel's forces when
// the force loop stops turning while it holds the wheel.
#pragma once

#include <memory>

#include "vx_force/companion_stop.hpp"
#include "vx_force/shared/vx_shared.hpp"
#include "vx_force/timing/force_clock.hpp"

namespace tolvek::vx {

inline constexpr const char* kWatchdogThreadName = "vx-force-watchdog";
inline constexpr double kWatchdogPeriodMs = 5.0;
inline constexpr double kStallLimitMs = 50.0;

// One look at the loop: when the wheel is held, `stuck` is not yet set and
// the heartbeat is more than 50 ms old, sets `stuck`, stops the forces of the
// stored wheel and logs "ZU Viziz: loop stuck, wheel forces stopped".
// Returns whether it acted.
bool watchdog_check(VxShared& shared, double now_ms);

// The thread body: a look every 5 ms until `stop` is set.
void force_watchdog_thread(CompanionStop stop, std::shared_ptr<VxShared> shared,
                           std::shared_ptr<ForceClock> clock);

}  // namespace tolvek::vx
