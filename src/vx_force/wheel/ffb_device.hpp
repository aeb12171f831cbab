// The wheel the force loop holds: the opened controller and its constant
// force, let go in a fixed order.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/force_feedback_wheel.hpp"
#include "vx_force/shared/wheel_stopper.hpp"

namespace tolvek::vx {

inline constexpr std::chrono::milliseconds kEffectDuration{120};
inline constexpr std::int32_t kFullMagnitude = 10000;

// What the watchdog holds of the wheel: the controller's stop-all, until the
// wheel is let go. After that it touches the device no more.
class DeviceStopper final : public WheelStopper {
 public:
  explicit DeviceStopper(std::shared_ptr<FfbController> device) : device_(std::move(device)) {}
  void stop_all_forces() noexcept override;
  // Waits for a stop-all in progress; later calls do nothing.
  void detach() noexcept;

 private:
  std::mutex mutex_;
  std::shared_ptr<FfbController> device_;
};

class FfbDevice {
 public:
  FfbDevice(std::string name, std::shared_ptr<FfbController> device, std::unique_ptr<FfbEffect> effect);
  FfbDevice(FfbDevice&&) noexcept = default;
  FfbDevice& operator=(FfbDevice&&) noexcept = default;
  FfbDevice(const FfbDevice&) = delete;
  FfbDevice& operator=(const FfbDevice&) = delete;
  ~FfbDevice() { release(); }

  const std::string& name() const { return name_; }
  // The reference the watchdog keeps in the shared record.
  const std::shared_ptr<DeviceStopper>& stopper() const { return stopper_; }

  // Sets the force (clamped to -10000..10000) and restarts the effect; a
  // failure means the wheel is lost.
  Result<Unit> write(std::int32_t magnitude);

  // Zero force, stop and unload the effect, unacquire, then drop the device
  // and the effect; every failure is ignored. Nothing is left to do after.
  void release() noexcept;
  bool released() const { return device_ == nullptr; }

 private:
  std::string name_;
  std::shared_ptr<FfbController> device_;
  std::unique_ptr<FfbEffect> effect_;
  std::shared_ptr<DeviceStopper> stopper_;
};

}  // namespace tolvek::vx
