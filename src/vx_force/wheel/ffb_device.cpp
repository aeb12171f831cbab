#include "vx_force/wheel/ffb_device.hpp"

#include <algorithm>

namespace tolvek::vx {

void DeviceStopper::stop_all_forces() noexcept {
  std::lock_guard hold(mutex_);
  if (device_) (void)device_->stop_all();
}

void DeviceStopper::detach() noexcept {
  std::lock_guard hold(mutex_);
  device_.reset();
}

FfbDevice::FfbDevice(std::string name, std::shared_ptr<FfbController> device,
                     std::unique_ptr<FfbEffect> effect)
    : name_(std::move(name)),
      device_(std::move(device)),
      effect_(std::move(effect)),
      stopper_(std::make_shared<DeviceStopper>(device_)) {}

Result<Unit> FfbDevice::write(std::int32_t magnitude) {
  if (!effect_) return Failure{"the wheel was let go"};
  return effect_->write(std::clamp(magnitude, -kFullMagnitude, kFullMagnitude));
}

void FfbDevice::release() noexcept {
  if (!device_) return;
  // Whoever still holds the stopper (the watchdog, a record not yet
  // cleared) must not command a device that is being let go.
  if (stopper_) stopper_->detach();
  if (effect_) {
    (void)effect_->write(0);
    (void)effect_->stop();
    (void)effect_->unload();
  }
  (void)device_->unacquire();
  device_.reset();
  effect_.reset();
  stopper_.reset();
}

}  // namespace tolvek::vx
