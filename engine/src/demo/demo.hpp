// Effect previews: scripted frames and the 360 Hz player.
#pragma once

#include "demo/demo_state.hpp"
#include "demo/effect_kind.hpp"
#include "irsdk/snapshot.hpp"

namespace vxf {

// The scripted telemetry frame of the preview's effect at `t_s` seconds
// (negative while priming), without changing the preview.
TelemetrySnapshot demo_frame(const DemoState& demo, double t_s) noexcept;

// Builds the frame at `t_s` and runs the effect's detector on the preview's
// own state; queues a pulse for pulse effects when `level` is above 0.
void synthesize_demo(DemoState& demo, double t_s, double level) noexcept;

// Plays the steps due by `now_ms` and returns the preview's force, within
// [-cap, cap]. A cap that is not finite and above 0, or an ended preview,
// gives 0 and plays nothing.
double demo_tick(DemoState& demo, double now_ms, double cap) noexcept;

}  // namespace vxf
