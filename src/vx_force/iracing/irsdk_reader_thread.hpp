// The stamp thread ("vx-force-stamps"): waits for the simulator's data-valid
// signal and records the newest tick with the time it arrived.
#pragma once

#include <memory>

#include "platform/shared_memory.hpp"
#include "vx_force/companion_stop.hpp"
#include "vx_force/iracing/irsdk_mapping.hpp"
#include "vx_force/iracing/irsdk_names.hpp"
#include "vx_force/iracing/tick_stamp.hpp"
#include "vx_force/timing/force_clock.hpp"

namespace tolvek::vx {

inline constexpr const char* kStampThreadName = "vx-force-stamps";

struct StampThreadServices {
  std::shared_ptr<SharedObjects> objects;
  std::shared_ptr<ForceClock> clock;
  IrsdkNames names;
};

// One data-valid signal seen at `time_ms`: stamps the newest tick of a
// usable header. Without a tick found nothing is stored, so an older stamp
// never takes a later time. Returns whether it stamped.
bool stamp_tick(const IrsdkMapping& mapping, Guarded<TickStamp>& stamp, double time_ms);

// The thread body; returns once `stop` is set.
void irsdk_reader_thread(SharedTickStamp stamp, CompanionStop stop, StampThreadServices services);

}  // namespace tolvek::vx
