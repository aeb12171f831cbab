// Effect previews as the force loop plays them: a new preview from the
// core's request, and the preview's state as the status shows it.
#pragma once

#include <optional>

#include "demo/demo.hpp"
#include "vx_force/shared/vx_settings.hpp"
#include "vx_force/shared/vx_status.hpp"

namespace tolvek::vx {

inline constexpr double kDefaultPulseUnit = 0.075;

// The request's unit when usable, bounded to 0.04..0.12.
double preview_unit(const std::optional<double>& unit) noexcept;

// A preview of `kind` ready to play: levels bounded to 0..2, primed.
vxf::DemoState start_preview(const DemoRequest& request, vxf::EffectKind kind, vxf::FeelPreset preset);

// The preview's state at `now_ms` for the status.
DemoStatus preview_status(const vxf::DemoState& preview, double now_ms);

// The record kept once a preview has ended with `end`.
DemoStatus final_preview_status(const vxf::DemoState& preview, std::uint8_t end);

}  // namespace tolvek::vx
