/*
 * Builds a playable effect preview from the core's request and reports the preview's state for the
 * status. Levels and the pulse unit are bounded before the demo state is created and primed. Both
 * status records start from the fields that status_base copies.
 */
#include "vx_force/loop/preview_request.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "vx_force/loop/loop_settings.hpp"

namespace tolvek::vx {

namespace {
constexpr double kSmallestUnit = 0.04;
constexpr double kLargestUnit = 0.12;

DemoStatus status_base(const vxf::DemoState& preview) {
  DemoStatus status;
  status.id = preview.id;
  status.steps = preview.level_count;
  std::copy(preview.levels.begin(), preview.levels.end(), status.levels.begin());
  status.effect = static_cast<std::uint8_t>(preview.kind);
  status.end = preview.end;
  return status;
}
}  // namespace

double preview_unit(const std::optional<double>& unit) noexcept {
  // A missing or negative unit falls back to 0.075. NaN passes the !(< 0) test but then fails
  // isnormal, as do 0 and infinities. For example, 0.2 ends as 0.12 and 0.01 as 0.04.
  double value = unit && !(*unit < 0.0) ? *unit : kDefaultPulseUnit;
  if (!std::isnormal(value)) value = kDefaultPulseUnit;
  return std::clamp(value, kSmallestUnit, kLargestUnit);
}

vxf::DemoState start_preview(const DemoRequest& request, vxf::EffectKind kind, vxf::FeelPreset preset) {
  std::array<double, kDemoRequestLevels> levels{};
  const std::span<const double> asked = request.levels();
  // Only the first kDemoRequestLevels levels are used, and a shorter request gives the demo
  // exactly as many levels as it asked for.
  const std::size_t count = std::min(asked.size(), levels.size());
  for (std::size_t i = 0; i < count; ++i) levels[i] = bounded_level(asked[i], 0.0, 2.0);
  vxf::DemoState preview = vxf::new_demo_state(
      request.id, kind, std::span<const double>(levels.data(), count), preview_unit(request.unit), preset);
  vxf::prime_demo(preview);
  return preview;
}

DemoStatus preview_status(const vxf::DemoState& preview, double now_ms) {
  DemoStatus status = status_base(preview);
  const bool ended = preview.end != vxf::kDemoPlaying;
  status.playing = preview.started_ms.has_value() && !ended;
  // step is worked out only while playing, from the time elapsed since the start.
  if (status.playing) status.step = vxf::demo_segment_at(preview, now_ms - *preview.started_ms);
  return status;
}

DemoStatus final_preview_status(const vxf::DemoState& preview, std::uint8_t end) {
  DemoStatus status = status_base(preview);
  // The given end replaces the preview's own, and playing and step stay as a fresh DemoStatus has
  // them.
  status.end = end;
  return status;
}

}  // namespace tolvek::vx
