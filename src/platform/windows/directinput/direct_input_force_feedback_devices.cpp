#include "platform/windows/directinput/direct_input_force_feedback_devices.hpp"

#include "platform/windows/directinput/direct_input.hpp"

namespace tolvek {

Result<std::vector<ForceFeedbackId>> DirectInputForceFeedbackDevices::attached() {
  auto input = create_direct_input();
  if (!input) return Failure{input.error()};
  auto devices = attached_force_feedback(*input.value().get());
  if (!devices) return Failure{devices.error()};
  std::vector<ForceFeedbackId> ids;
  // Only products that name their USB ids can be matched with a controller.
  for (const DIDEVICEINSTANCEW& device : devices.value()) {
    if (const auto packed = usb_ids_of_product(device.guidProduct)) ids.push_back(*packed);
  }
  return ids;
}

}  // namespace tolvek
