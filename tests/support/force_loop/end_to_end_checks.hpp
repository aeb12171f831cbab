// What the force loop's end-to-end runs check, on Linux and under Wine alike:
// the control thread turning as the shell runs it, a recording replayed by
// the simulator stand-in driving the fake wheel with the recorded torque's
// sign, and the stop request ending the loop with the wheel let go.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "irsdk/snapshot.hpp"
#include "platform/headless/fake_wheel.hpp"
#include "vx_force/control/vx_control.hpp"
#include "vx_force/shared/vx_shared.hpp"

namespace tolvek::test {

// Polls every 5 ms until `done` holds; false after `limit`.
template <class Done>
bool eventually(Done done, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The control thread's turns with their pauses, until stopped.
class ControlTurns {
 public:
  explicit ControlTurns(vx::VxControl& control);
  ~ControlTurns();
  ControlTurns(const ControlTurns&) = delete;
  ControlTurns& operator=(const ControlTurns&) = delete;

  void stop();

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// Driving past the fade-in: a second of ticks sent (all the status keeps)
// and more than 200 writes.
bool driving_steadily(vx::VxShared& shared, const FakeWheel& wheel);

// Each sent tick's mean force has the sign of the torque recorded for it, for
// nine in ten of the ticks with a clear torque and force, of which there are
// more than 20; and more than 100 writes pushed.
::testing::AssertionResult follows_recorded_torque(const std::vector<vx::SentTick>& sent,
                                                   const std::vector<vxf::TelemetrySnapshot>& recorded,
                                                   const std::vector<FakeWheelStep>& writes);

// After the stop request: the loop is inactive and "off", the wheel is let go
// (last write 0, every take undone), and the log says so.
::testing::AssertionResult stopped_and_let_go(vx::VxShared& shared, const FakeWheel& wheel,
                                              const std::string& log);

}  // namespace tolvek::test
