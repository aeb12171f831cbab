// Road textures: per-tick detection and per-step rendering.
#pragma once

#include "texture/output_mode.hpp"
#include "texture/texture_settings.hpp"
#include "texture/texture_state.hpp"

namespace vxf {

struct TelemetrySnapshot;
struct LapStats;

// Once per telemetry tick: decides which textures are present and how
// strongly, learning the car as it goes; adds to the lap's texture counters.
void detect_textures(TextureState& state, const TelemetrySnapshot& snapshot, double tick_ms,
                     LapStats& lap) noexcept;

// Once per 360 Hz output step: the signed texture sum in wheel-force
// fractions. `road` is the output step's fast input part times the cap,
// `unit` the engine's pulse unit.
double render_textures(TextureState& state, double now_ms, const TextureSettings& settings, OutputMode mode,
                       double road, double unit) noexcept;

}  // namespace vxf
