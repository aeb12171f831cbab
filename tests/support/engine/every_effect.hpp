// An engine set up as a driver who wants to feel everything: every texture,
// car effect, assist and cue on, for tests and benchmarks of the worst case.
#pragma once

#include <span>

#include "cues/cues.hpp"
#include "engine/engine.hpp"

namespace vxtest {

// Switches every effect and assist on and loads cues for `corners` on a
// 2000 m lap.
void switch_everything_on(vxf::ForceEngine& engine, std::span<const vxf::Corner> corners);

}  // namespace vxtest
