#include "loop_rig.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

#include "base/log.hpp"
#include "support/telemetry/engine_image.hpp"
#include "vx_force/loop/force_loop_thread.hpp"

namespace tolvek::vx::test {

// A zero or negative duration leaves time where it is but still runs due actions. The runaway
// check comes after those actions, so it throws once time passes 10,000 + 600,000 = 610,000 ms.
void VirtualClock::sleep_ms(double duration_ms) {
  if (duration_ms > 0.0) now_ += duration_ms;
  run_due();
  if (now_ > kStartMs + kRunawayMs) throw std::runtime_error("the virtual clock ran away");
}

// Actions for the same time run in the order they were added, because the multimap keeps equal
// keys in insertion order.
void VirtualClock::at(double at_ms, std::function<void()> action) {
  actions_.emplace(at_ms, std::move(action));
}

// Each run schedules the next one at first_ms + period_ms, so times build up by repeated addition.
// A long sleep runs every missed period within one run_due call, since each new entry is already
// due. The lambda holds `this`, so the clock must outlive its schedule.
void VirtualClock::every(double first_ms, double period_ms, std::function<void()> action) {
  at(first_ms, [this, first_ms, period_ms, action] {
    action();
    every(first_ms + period_ms, period_ms, action);
  });
}

// The action is moved out and erased before it runs. An action such as `every` adds entries while
// it runs, and entries that are already due run in this same pass.
void VirtualClock::run_due() {
  while (!actions_.empty() && actions_.begin()->first <= now_) {
    std::function<void()> action = std::move(actions_.begin()->second);
    actions_.erase(actions_.begin());
    action();
  }
}

// Journals the request and returns the configured grant, so a test can make the timer period be
// refused.
bool JournalTuning::begin_timer_period() {
  journal_->push_back("begin timer period");
  return grant_period;
}

// Journals the request and returns the configured grant, so a test can make realtime scheduling be
// refused.
bool JournalTuning::use_realtime_scheduling() {
  journal_->push_back("realtime");
  return grant_realtime;
}

namespace {

// Its destructor journals "close window", so the journal shows when the loop lets the window go.
// The pump count is shared with JournalWindows::pumps and stays readable after the window is
// destroyed.
class JournalWindow final : public HiddenWindow {
 public:
  JournalWindow(Journal journal, std::shared_ptr<int> pumps)
      : journal_(std::move(journal)), pumps_(std::move(pumps)) {}
  ~JournalWindow() override { journal_->push_back("close window"); }
  std::uintptr_t native() const override { return 0; }
  void pump_messages() override { ++*pumps_; }

 private:
  Journal journal_;
  std::shared_ptr<int> pumps_;
};

// Combined with the pid, this counter keeps each rig's shared-memory names apart from those of
// every other rig in the process.
int next_rig = 0;

}  // namespace

// With `failure` set, the call fails and journals nothing, so no "open window" entry appears.
Result<std::unique_ptr<HiddenWindow>> JournalWindows::create() {
  if (failure) return Failure{*failure};
  journal_->push_back("open window");
  return std::unique_ptr<HiddenWindow>(std::make_unique<JournalWindow>(journal_, pumps));
}

LoopRig::LoopRig() : image(vxtest::make_engine_image()) {
  reset_log();
  wheel = std::make_shared<FakeWheel>([this] {
    // A slow take: the wheel's first step holds the loop for a while.
    if (slow_take_ms > 0.0) clock->jump(std::exchange(slow_take_ms, 0.0));
    return clock->now_ms();
  });
  wheel->attach("Fake Wheel", ControllerKind::kDriving);
  const std::string suffix = std::to_string(::getpid()) + "_" + std::to_string(next_rig++);
  names.memory = "Local\\TolvekLoopTestMemory" + suffix;
  names.event = "Local\\TolvekLoopTestEvent" + suffix;
  image.set_value("SteeringWheelMaxForceNm", 20.0);
  publish(TickValues{});
  simulator = vxtest::SimulatorStandIn::start(*objects, names, image.memory());
  if (!simulator) throw std::runtime_error("the simulator stand-in could not start");

  shared->run = true;
  shared->drive = true;
  shared->cap_milli = 1000;
  shared->detail_milli = 1000;

  services.force.shared_objects = objects;
  services.force.wheel_input = wheel;
  services.force.windows = windows;
  services.force.clock = clock;
  services.force.irsdk_names = names;
  services.tuning = tuning;
  // The refused name fails with an error. Any other name is journalled and its body kept under
  // that name, and a later companion of the same name replaces the earlier body.
  services.start_companion = [this](std::string_view name, std::function<void()> body) -> Result<Unit> {
    if (refuse_companion == name) return Failure{"Resource temporarily unavailable"};
    companions.emplace_back(name);
    journal->push_back("start " + std::string(name));
    bodies[std::string(name)] = std::move(body);
    return Unit{};
  };
  // The trace is recorded before the pace check, because hold_to_pace reads turns.back() for its
  // failure message.
  services.on_turn = [this](const TurnTrace& trace) {
    turns.push_back(trace);
    hold_to_pace(trace.now_ms);
    if (on_turn) on_turn(trace);
  };
}

// Keeps the times of turns within the last 1,000 ms, so a turn at 10,000 is dropped when one comes
// at 11,000. The turn just pushed always stays, so front() is never empty. More than 1,400 turns
// reports a failure and throws to end the loop.
void LoopRig::hold_to_pace(double now_ms) {
  last_second_.push_back(now_ms);
  while (last_second_.front() <= now_ms - 1000.0) last_second_.pop_front();
  if (last_second_.size() <= kMostTurnsPerSecond) return;
  const TurnTrace& last = turns.back();
  ADD_FAILURE() << "the loop spins: " << last_second_.size() << " turns in the second up to " << now_ms
                << " ms, state " << static_cast<int>(last.state) << ", output " << last.output;
  throw std::runtime_error("the loop spins");
}

LoopRig::~LoopRig() = default;

// With no sub-samples given, all six sub-samples take torque_nm.
void LoopRig::publish(const TickValues& values) {
  image.set_values("SteeringWheelTorque_ST", values.torque_samples_nm.empty()
                                                 ? std::vector<double>(6, values.torque_nm)
                                                 : values.torque_samples_nm);
  image.set_value("SteeringWheelTorque", values.torque_nm);
  image.set_value("IsOnTrack", values.on_track ? 1.0 : 0.0);
  image.set_value("IsInGarage", values.in_garage ? 1.0 : 0.0);
  image.set_value("IsReplayPlaying", values.replay ? 1.0 : 0.0);
  image.set_value("SteeringFFBEnabled", values.ffb_on ? 1.0 : 0.0);
  if (simulator) simulator->publish(image.buffer(0));
}

// Ticks come about every 16.667 ms, each with its own copy of `values`.
void LoopRig::publish_every_tick(double first_ms, TickValues values) {
  clock->every(first_ms, 1000.0 / 60.0, [this, values] { publish(values); });
}

std::optional<LoopError> LoopRig::run() { return vx_force_loop(shared, services); }

// Marks the loop active before the thread body runs.
void LoopRig::run_thread() {
  shared->active = true;
  force_loop_thread(shared, services);
}

std::string LoopRig::log() const { return tolvek::test::read_file(appdata.log_file()); }

}  // namespace tolvek::vx::test
