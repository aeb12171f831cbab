#include "platform/platform_factory.hpp"
#include "platform/windows/direct_input_force_feedback_devices.hpp"
#include "platform/windows/direct_input_wheels.hpp"

namespace tolvek {

void provide_system_services(App& app) {
  // Each service the Windows system offers is provided here as it is built.
  app.provide<ForceFeedbackDevices>(std::make_shared<DirectInputForceFeedbackDevices>());
  app.provide<FfbInputSystem>(std::make_shared<DirectInputWheels>());
}

}  // namespace tolvek
