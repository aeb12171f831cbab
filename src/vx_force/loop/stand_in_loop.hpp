// A force loop that drives nothing: it stands in for the real loop so the
// control thread, the reports and the stop request work end to end. It holds
// no wheel, keeps the heartbeat, publishes "measuring" every 250 ms and ends
// when the core stops asking for it or a stop is requested.
#pragma once

#include <chrono>
#include <memory>

#include "base/loop_clock.hpp"
#include "vx_force/shared/vx_shared.hpp"

namespace tolvek::vx {

inline constexpr std::chrono::milliseconds kStandInTurn{10};
inline constexpr std::chrono::milliseconds kStandInPublish{250};

// Leaves the status "off" and clears `active` as its very last act, also
// when it fails.
void stand_in_force_loop(const std::shared_ptr<VxShared>& shared, LoopClock& clock);

}  // namespace tolvek::vx
