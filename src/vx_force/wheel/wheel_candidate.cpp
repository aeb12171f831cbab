#include "vx_force/wheel/wheel_candidate.hpp"

#include <algorithm>

#include "base/lossy_text.hpp"
#include "base/text_cut.hpp"

namespace tolvek::vx {

void enum_ffb_devices(const FfbControllerInfo& controller, std::vector<WheelCandidate>& candidates) {
  // The product name ends at its first NUL, as the input layer hands it over.
  const std::string name =
      utf8_lossy(std::string_view(controller.name).substr(0, controller.name.find('\0')));
  candidates.push_back(WheelCandidate{std::string(cut_to_chars(name, kWheelNameChars)), controller.instance,
                                      controller.kind == ControllerKind::kDriving});
}

void order_candidates(std::vector<WheelCandidate>& candidates) {
  std::stable_partition(candidates.begin(), candidates.end(),
                        [](const WheelCandidate& candidate) { return candidate.is_driving; });
}

}  // namespace tolvek::vx
