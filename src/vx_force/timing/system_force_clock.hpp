// The force runtime's clock on the system: `now_ms` and a thread sleep.
#pragma once

#include <chrono>
#include <thread>

#include "vx_force/shared/now_ms.hpp"
#include "vx_force/timing/force_clock.hpp"

namespace tolvek::vx {

class SystemForceClock final : public ForceClock {
 public:
  double now_ms() override { return vx::now_ms(); }
  void sleep_ms(double duration_ms) override {
    if (!(duration_ms > 0.0)) return;
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(duration_ms));
  }
};

}  // namespace tolvek::vx
