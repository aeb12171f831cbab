// When the newest telemetry tick arrived, as the stamp thread saw it.
#pragma once

#include <cstdint>
#include <memory>

#include "base/guarded.hpp"

namespace tolvek::vx {

struct TickStamp {
  bool has_data = false;  // a tick was stamped
  std::int32_t tick = 0;  // the newest tickCount seen
  double time_ms = 0.0;   // when its data-valid signal was seen
};

// Made by the force loop and shared with the stamp thread.
using SharedTickStamp = std::shared_ptr<Guarded<TickStamp>>;

}  // namespace tolvek::vx
