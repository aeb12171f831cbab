// The force loop: turns every millisecond, reads the newest telemetry tick,
// feeds the engine, plays previews and writes the wheel's force.
#pragma once

#include <memory>
#include <optional>

#include "vx_force/loop/loop_error.hpp"
#include "vx_force/loop/loop_services.hpp"
#include "vx_force/shared/vx_shared.hpp"

namespace tolvek::vx {

inline constexpr const char* kStallMessage = "the loop stopped turning for 50 ms";

// Runs until asked to stop (not `run`, or `stop`) with no wheel held, which
// gives an empty result, or until it fails. Whatever it set up is undone in
// reverse order on every way out.
std::optional<LoopError> vx_force_loop(std::shared_ptr<VxShared> shared, const LoopServices& services);

}  // namespace tolvek::vx
