/*
 * Stands in for a wheel's input layer: connect hands out a FakeInput, which opens FakeControllers,
 * which create FakeEffects, and every step they take is logged by record with a time from the
 * injected clock. A test can make any step fail with fail, pause effect writes with block_writes,
 * and ask force_at what a controller pushes at a given time from the started and stopped notes.
 * All objects share the wheel by shared_ptr, and its state sits behind one mutex, so steps from
 * several threads land in one log.
 */
#include "platform/headless/fake_wheel.hpp"

#include <atomic>
#include <utility>

namespace tolvek {

namespace {

class FakeEffect final : public FfbEffect {
 public:
  FakeEffect(std::shared_ptr<FakeWheel> wheel, std::string controller, double duration_ms)
      : wheel_(std::move(wheel)), controller_(std::move(controller)), duration_ms_(duration_ms) {}
  // A failure set for effect_close is logged but changes nothing, as the destructor cannot report
  // it.
  ~FakeEffect() override { (void)wheel_->record(controller_, "effect_close"); }

  Result<Unit> write(std::int32_t magnitude) override {
    auto recorded = wheel_->record(controller_, "write", magnitude);
    // The write is logged before it blocks, so a test waiting in wait_for_blocked_write finds it;
    // force_at shows the new force only once writes are released.
    wheel_->hold_if_blocked();
    // A failed write leaves the previous force in place.
    if (recorded) wheel_->started(controller_, magnitude, duration_ms_);
    return recorded;
  }
  Result<Unit> stop() override {
    auto recorded = wheel_->record(controller_, "stop");
    if (recorded) wheel_->stopped(controller_);
    return recorded;
  }
  Result<Unit> unload() override {
    auto recorded = wheel_->record(controller_, "unload");
    if (recorded) wheel_->stopped(controller_);
    return recorded;
  }

 private:
  std::shared_ptr<FakeWheel> wheel_;
  std::string controller_;
  double duration_ms_;
};

class FakeController final : public FfbController {
 public:
  FakeController(std::shared_ptr<FakeWheel> wheel, std::string name)
      : wheel_(std::move(wheel)), name_(std::move(name)) {}
  ~FakeController() override { (void)wheel_->record(name_, "close"); }

  Result<Unit> set_data_format() override { return wheel_->record(name_, "set_data_format"); }
  Result<Unit> set_cooperative_level(std::uintptr_t) override {
    return wheel_->record(name_, "set_cooperative_level");
  }
  Result<Unit> disable_autocenter() override { return wheel_->record(name_, "disable_autocenter"); }
  Result<Unit> acquire() override {
    auto recorded = wheel_->record(name_, "acquire");
    if (recorded) acquired_ = true;
    return recorded;
  }
  Result<std::unique_ptr<FfbEffect>> create_constant_force(std::chrono::milliseconds duration) override {
    auto recorded = wheel_->record(name_, "create_effect");
    if (!recorded) return Failure{recorded.error()};
    return std::unique_ptr<FfbEffect>(
        std::make_unique<FakeEffect>(wheel_, name_, static_cast<double>(duration.count())));
  }
  Result<Unit> unacquire() override {
    // Cleared before logging, so a failed unacquire still leaves the controller unacquired.
    acquired_ = false;
    return wheel_->record(name_, "unacquire");
  }
  Result<Unit> stop_all() override {
    auto recorded = wheel_->record(name_, "stop_all");
    if (!recorded) return recorded;
    // Like the real input layer: only the program holding the device may command it.
    if (!acquired_) return Failure{"the device is not acquired"};
    wheel_->stopped(name_);
    return recorded;
  }

 private:
  std::shared_ptr<FakeWheel> wheel_;
  std::string name_;
  std::atomic<bool> acquired_{false};
};

class FakeInput final : public FfbInput {
 public:
  explicit FakeInput(std::shared_ptr<FakeWheel> wheel) : wheel_(std::move(wheel)) {}

  Result<std::vector<FfbControllerInfo>> attached() override {
    // Steps tied to no controller are logged with an empty controller name.
    auto recorded = wheel_->record("", "attached");
    if (!recorded) return Failure{recorded.error()};
    return wheel_->controllers();
  }
  Result<std::shared_ptr<FfbController>> open(const FfbControllerInfo& controller) override {
    auto recorded = wheel_->record(controller.name, "open");
    if (!recorded) return Failure{recorded.error()};
    return std::shared_ptr<FfbController>(std::make_shared<FakeController>(wheel_, controller.name));
  }

 private:
  std::shared_ptr<FakeWheel> wheel_;
};

}  // namespace

FakeWheel::FakeWheel(std::function<double()> clock) : clock_(std::move(clock)) {}

void FakeWheel::attach(std::string name, ControllerKind kind) {
  std::lock_guard hold(mutex_);
  // Instances are numbered by attach order: the first is "fake-0", the second "fake-1".
  const std::string instance = "fake-" + std::to_string(controllers_.size());
  controllers_.push_back(FfbControllerInfo{std::move(name), instance, kind});
}

void FakeWheel::fail(std::string step, std::string controller, std::string text) {
  std::lock_guard hold(mutex_);
  // A second failure for the same step and controller replaces the first text.
  failures_[{std::move(step), std::move(controller)}] = std::move(text);
}

void FakeWheel::heal() {
  std::lock_guard hold(mutex_);
  failures_.clear();
}

void FakeWheel::block_writes() {
  std::lock_guard hold(mutex_);
  writes_blocked_ = true;
}

void FakeWheel::release_writes() {
  {
    std::lock_guard hold(mutex_);
    writes_blocked_ = false;
  }
  changed_.notify_all();
}

void FakeWheel::wait_for_blocked_write() {
  std::unique_lock hold(mutex_);
  // Returns once any writer is parked: a test calls block_writes, starts a write on another
  // thread, waits here, checks, then calls release_writes.
  changed_.wait(hold, [&] { return writes_held_ > 0; });
}

void FakeWheel::hold_if_blocked() {
  std::unique_lock hold(mutex_);
  if (!writes_blocked_) return;
  // Counting and notifying the parked writer is what wakes wait_for_blocked_write.
  ++writes_held_;
  changed_.notify_all();
  changed_.wait(hold, [&] { return !writes_blocked_; });
  --writes_held_;
}

std::vector<FakeWheelStep> FakeWheel::steps() const {
  std::lock_guard hold(mutex_);
  return steps_;
}

std::vector<FakeWheelStep> FakeWheel::take_steps() {
  std::lock_guard hold(mutex_);
  // Hands over the log and leaves it empty, so the next call sees only later steps.
  return std::exchange(steps_, {});
}

std::vector<FakeWheelStep> FakeWheel::steps_named(const std::string& step) const {
  std::vector<FakeWheelStep> named;
  for (const auto& entry : steps()) {
    if (entry.step == step) named.push_back(entry);
  }
  return named;
}

std::vector<FfbControllerInfo> FakeWheel::controllers() const {
  std::lock_guard hold(mutex_);
  return controllers_;
}

std::int32_t FakeWheel::force_at(const std::string& controller, double time_ms) const {
  std::lock_guard hold(mutex_);
  const auto found = playing_.find(controller);
  if (found == playing_.end()) return 0;
  const Playing& playing = found->second;
  // Zero when stopped, before the start or from the end on: started at 100 with duration 50 gives
  // the magnitude at 120 and 0 at 150.
  if (playing.stopped || time_ms < playing.started_ms ||
      time_ms - playing.started_ms >= playing.duration_ms) {
    return 0;
  }
  return playing.magnitude;
}

Result<std::unique_ptr<FfbInput>> FakeWheel::connect() {
  auto recorded = record("", "connect");
  if (!recorded) return Failure{recorded.error()};
  return std::unique_ptr<FfbInput>(std::make_unique<FakeInput>(shared_from_this()));
}

Result<Unit> FakeWheel::record(const std::string& controller, const std::string& step,
                               std::optional<std::int32_t> magnitude) {
  const double time = clock_();
  std::lock_guard hold(mutex_);
  auto failure = failures_.find({step, controller});
  // A failure set with an empty controller name applies to that step on every controller, unless
  // one is set for the exact controller.
  if (failure == failures_.end()) failure = failures_.find({step, ""});
  const bool ok = failure == failures_.end();
  // Failing steps are logged too, with ok false.
  steps_.push_back(FakeWheelStep{time, controller, step, magnitude, ok});
  if (!ok) return Failure{failure->second};
  return Unit{};
}

void FakeWheel::started(const std::string& controller, std::int32_t magnitude, double duration_ms) {
  const double time = clock_();
  std::lock_guard hold(mutex_);
  // A new write replaces what was playing and clears any stop.
  playing_[controller] = Playing{magnitude, time, duration_ms, false};
}

void FakeWheel::stopped(const std::string& controller) {
  std::lock_guard hold(mutex_);
  // Stopping a controller with nothing playing adds a stopped entry, which force_at reads as zero.
  playing_[controller].stopped = true;
}

}  // namespace tolvek
