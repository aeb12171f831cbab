#include "platform/windows/directinput/direct_input_controller.hpp"

#include "platform/windows/directinput/direct_input.hpp"
#include "platform/windows/directinput/hresult_text.hpp"

namespace tolvek {

namespace {

// Holds no reference to its device: letting the wheel go releases the
// device first and the effect after it.
class DirectInputEffect final : public FfbEffect {
 public:
  explicit DirectInputEffect(ComPointer<IDirectInputEffect> effect) : effect_(std::move(effect)) {}

  // Called every millisecond: the parameters are kept, nothing is allocated.
  Result<Unit> write(std::int32_t magnitude) override {
    fill_write_parameters(parameters_, magnitude);
    return checked_hresult(effect_->SetParameters(&parameters_.effect, kWriteFlags));
  }
  Result<Unit> stop() override { return checked_hresult(effect_->Stop()); }
  Result<Unit> unload() override { return checked_hresult(effect_->Unload()); }

 private:
  ComPointer<IDirectInputEffect> effect_;
  ConstantForceParameters parameters_;
};

// DirectInput serialises the calls on one device itself, so the watchdog's
// stop-all needs no lock of ours: one would make it wait behind a write that
// hangs in the driver, the very case it is there for. The device is released
// only when the last holder drops the controller, so a late stop-all meets an
// unacquired device and fails harmlessly.
class DirectInputController final : public FfbController {
 public:
  explicit DirectInputController(ComPointer<IDirectInputDevice8W> device) : device_(std::move(device)) {}

  Result<Unit> set_data_format() override { return checked_hresult(device_->SetDataFormat(&format_.format)); }
  Result<Unit> set_cooperative_level(std::uintptr_t window) override {
    return checked_hresult(device_->SetCooperativeLevel(reinterpret_cast<HWND>(window), kWheelCooperation));
  }
  Result<Unit> disable_autocenter() override {
    DIPROPDWORD off{};
    off.diph.dwSize = sizeof(DIPROPDWORD);
    off.diph.dwHeaderSize = sizeof(DIPROPHEADER);
    off.diph.dwObj = 0;
    off.diph.dwHow = DIPH_DEVICE;
    off.dwData = DIPROPAUTOCENTER_OFF;
    return checked_hresult(device_->SetProperty(DIPROP_AUTOCENTER, &off.diph));
  }
  Result<Unit> acquire() override { return checked_hresult(device_->Acquire()); }
  Result<std::unique_ptr<FfbEffect>> create_constant_force(std::chrono::milliseconds duration) override {
    ConstantForceParameters parameters;
    fill_creation_parameters(parameters, duration);
    ComPointer<IDirectInputEffect> effect;
    const HRESULT created =
        device_->CreateEffect(GUID_ConstantForce, &parameters.effect, effect.put(), nullptr);
    if (FAILED(created)) return Failure{hresult_text(created)};
    if (!effect) return Failure{hresult_text(E_POINTER)};
    return std::unique_ptr<FfbEffect>(std::make_unique<DirectInputEffect>(std::move(effect)));
  }
  Result<Unit> unacquire() override { return checked_hresult(device_->Unacquire()); }
  Result<Unit> stop_all() override {
    return checked_hresult(device_->SendForceFeedbackCommand(DISFFC_STOPALL));
  }

 private:
  XAxisDataFormat format_;  // DirectInput keeps pointing at it: it outlives the device
  ComPointer<IDirectInputDevice8W> device_;
};

}  // namespace

std::shared_ptr<FfbController> make_direct_input_controller(ComPointer<IDirectInputDevice8W> device) {
  return std::make_shared<DirectInputController>(std::move(device));
}

}  // namespace tolvek
