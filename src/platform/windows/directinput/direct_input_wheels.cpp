/*
 * Connects the force loop to wheels through one DirectInput interface that the connection owns for
 * its whole life. attached() describes each listed force-feedback controller and carries its
 * instance GUID as text. open() parses that text back and creates the device from it, so it
 * accepts only descriptions in the form attached() produces. The device then goes to a shared
 * controller and is released with that controller's last holder.
 */
#include "platform/windows/directinput/direct_input_wheels.hpp"

#include "platform/windows/directinput/direct_input.hpp"
#include "platform/windows/directinput/direct_input_controller.hpp"
#include "platform/windows/directinput/hresult_text.hpp"

namespace tolvek {

namespace {

class DirectInputConnection final : public FfbInput {
 public:
  explicit DirectInputConnection(ComPointer<IDirectInput8W> input) : input_(std::move(input)) {}

  Result<std::vector<FfbControllerInfo>> attached() override {
    auto devices = attached_force_feedback(*input_.get());
    if (!devices) return Failure{devices.error()};
    std::vector<FfbControllerInfo> controllers;
    controllers.reserve(devices.value().size());
    for (const DIDEVICEINSTANCEW& device : devices.value())
      controllers.push_back(describe_controller(device));
    return controllers;
  }

  Result<std::shared_ptr<FfbController>> open(const FfbControllerInfo& controller) override {
    const auto instance = parse_guid(controller.instance);
    // Text that is not a braced GUID is refused before DirectInput is asked.
    if (!instance) return Failure{"not a device instance: " + controller.instance};
    ComPointer<IDirectInputDevice8W> device;
    const HRESULT created = input_->CreateDevice(*instance, device.put(), nullptr);
    if (FAILED(created)) return Failure{hresult_text(created)};
    // A success that hands out no device is no success.
    if (!device) return Failure{hresult_text(E_POINTER)};
    return make_direct_input_controller(std::move(device));
  }

 private:
  ComPointer<IDirectInput8W> input_;
};

}  // namespace

Result<std::unique_ptr<FfbInput>> DirectInputWheels::connect() {
  auto input = create_direct_input();
  if (!input) return Failure{input.error()};
  return std::unique_ptr<FfbInput>(std::make_unique<DirectInputConnection>(std::move(input.value())));
}

}  // namespace tolvek
