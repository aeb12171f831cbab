// The engine's figures as the force loop publishes them with its status.
#pragma once

#include "engine/engine.hpp"
#include "vx_force/shared/feel_snapshot.hpp"

namespace tolvek::vx {

FeelSnapshot feel_snapshot_of(const vxf::ForceEngine& engine);

}  // namespace tolvek::vx
