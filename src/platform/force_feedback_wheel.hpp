// The force-feedback wheel as the force loop drives it: find the attached
// force-feedback controllers, take one exclusively, play one constant force
// on its X axis and stop it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace tolvek {

enum class ControllerKind : std::uint8_t { kDriving, kOther };

// One attached force-feedback game controller.
struct FfbControllerInfo {
  std::string name;      // the product name, UTF-8
  std::string instance;  // opaque identity of this attachment, for `FfbInput::open`
  ControllerKind kind = ControllerKind::kOther;
};

// The one constant-force effect the loop plays, on the X axis.
class FfbEffect {
 public:
  virtual ~FfbEffect() = default;
  // Sets the force, -10000..10000 of the wheel's full force, and restarts the
  // effect for its whole duration, so the force ends by itself when writes stop.
  virtual Result<Unit> write(std::int32_t magnitude) = 0;
  virtual Result<Unit> stop() = 0;
  virtual Result<Unit> unload() = 0;
};

// One controller opened by this program.
class FfbController {
 public:
  virtual ~FfbController() = default;
  // Reports the X axis as an absolute axis.
  virtual Result<Unit> set_data_format() = 0;
  // Exclusive use, also while the program is in the background.
  virtual Result<Unit> set_cooperative_level(std::uintptr_t window) = 0;
  virtual Result<Unit> disable_autocenter() = 0;
  virtual Result<Unit> acquire() = 0;
  // A constant force of magnitude 0, full gain, no trigger, lasting `duration` per start.
  virtual Result<std::unique_ptr<FfbEffect>> create_constant_force(std::chrono::milliseconds duration) = 0;
  virtual Result<Unit> unacquire() = 0;
  // Stops every effect playing on the device. Safe from any thread at any
  // time: also while another thread writes and after the device was let go.
  virtual Result<Unit> stop_all() = 0;
};

// A connection to the system's input layer, held while a wheel is being taken.
class FfbInput {
 public:
  virtual ~FfbInput() = default;
  // The attached force-feedback game controllers, in the system's order.
  virtual Result<std::vector<FfbControllerInfo>> attached() = 0;
  // Shared so a watchdog can keep a reference to stop the forces.
  virtual Result<std::shared_ptr<FfbController>> open(const FfbControllerInfo& controller) = 0;
};

class FfbInputSystem {
 public:
  virtual ~FfbInputSystem() = default;
  virtual Result<std::unique_ptr<FfbInput>> connect() = 0;
};

}  // namespace tolvek
