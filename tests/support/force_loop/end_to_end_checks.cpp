/*
 * Implements the checks of the force loop's end-to-end runs. A helper thread calls the control's
 * turn() over and over, sleeping each returned pause in 5 ms slices so stop() is seen quickly. The
 * other checks read the shared status through its lock and the fake wheel's recorded steps. They
 * test three things: that the loop is driving, that the sent output follows the recorded torque's
 * sign, and that the loop stopped and let the wheel go. Failures carry counts, and the log where
 * one is given, to show what went wrong.
 */
#include "support/force_loop/end_to_end_checks.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tolvek::test {

using namespace std::chrono_literals;

// done_ is declared before thread_, so it is already false when the lambda first reads it.
ControlTurns::ControlTurns(vx::VxControl& control)
    : thread_([this, &control] {
        while (!done_) {
          const auto pause = control.turn();
          // Sleeping in slices bounds how long stop() waits for the join: a 40 ms pause is eight 5
          // ms sleeps, each followed by a look at done_.
          for (auto slept = 0ms; slept < pause && !done_; slept += 5ms) std::this_thread::sleep_for(5ms);
        }
      }) {}

ControlTurns::~ControlTurns() { stop(); }

// A second call, such as the destructor's after an explicit stop, finds the thread already joined
// and does nothing.
void ControlTurns::stop() {
  done_ = true;
  if (thread_.joinable()) thread_.join();
}

bool driving_steadily(vx::VxShared& shared, const FakeWheel& wheel) {
  // The status is copied under its lock so both tests below read one snapshot.
  const vx::VxStatus status = *shared.status.lock();
  return status.state == "driving" && status.sent.size() >= vx::kMaxSentTicks &&
         wheel.steps_named("write").size() > 200;
}

::testing::AssertionResult follows_recorded_torque(const std::vector<vx::SentTick>& sent,
                                                   const std::vector<vxf::TelemetrySnapshot>& recorded,
                                                   const std::vector<FakeWheelStep>& writes) {
  std::size_t compared = 0;
  std::size_t agreeing = 0;
  for (const vx::SentTick& tick_sent : sent) {
    // Sent ticks count from 1 and the recording repeats: tick 1 reads recorded[0], and with 300
    // snapshots tick 301 reads recorded[0] again.
    const vxf::TelemetrySnapshot& tick = recorded.at((tick_sent.tick - 1) % recorded.size());
    // Takes the tick's last torque sample with the count capped at 6: a count of 9 reads sample
    // index 5, a count of 2 reads index 1.
    const double torque = tick.torque_samples[std::min<std::uint64_t>(tick.torque_count, 6) - 1];
    // Near zero the sign means little, so torques under 1.0 or outputs under 0.02 in size are not
    // compared.
    if (std::fabs(torque) < 1.0 || std::fabs(tick_sent.output) < 0.02) continue;
    ++compared;
    if (std::signbit(torque) == std::signbit(tick_sent.output)) ++agreeing;
  }
  std::size_t pushes = 0;
  // A write with no magnitude counts as a zero write.
  for (const FakeWheelStep& write : writes) pushes += write.magnitude.value_or(0) != 0 ? 1 : 0;
  // The nine-in-ten rule in integers: 27 agreeing of 30 passes (270 is not below 270), 26 of 30
  // fails.
  if (compared <= 20 || agreeing * 10 < compared * 9 || pushes <= 100) {
    return ::testing::AssertionFailure()
           << agreeing << " of " << compared << " clear ticks agree in sign with the recording; " << pushes
           << " writes pushed";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult stopped_and_let_go(vx::VxShared& shared, const FakeWheel& wheel,
                                              const std::string& log) {
  const std::string state(shared.status.lock()->state);
  const auto writes = wheel.steps_named("write");
  const auto acquired = wheel.steps_named("acquire").size();
  const auto unacquired = wheel.steps_named("unacquire").size();
  auto failure = [&] {
    return ::testing::AssertionFailure() << "state " << state << ", active " << shared.active.load()
                                         << ", wheel held " << shared.wheel_held.load() << ", " << acquired
                                         << " acquired, " << unacquired << " unacquired; log:\n"
                                         << log;
  };
  if (shared.active || state != "off" || shared.wheel_held) return failure();
  if (writes.empty() || writes.back().magnitude != 0) return failure() << "the last write was not 0";
  // A slow machine may stall and take the wheel again: every take is undone.
  if (unacquired < 1 || unacquired != acquired) return failure();
  // Both lines must appear somewhere in the log; the second includes its newline, so it matches
  // only where that text ends a line.
  for (const char* line : {"ZU Viziz: wheel taken (Fake Wheel)", "ZU Viziz: off\n"}) {
    if (log.find(line) == std::string::npos) return failure() << "no \"" << line << "\" in the log";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace tolvek::test
