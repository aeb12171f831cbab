// A force-feedback input layer without hardware, for tests and demo runs:
// scripted controllers that record every step and write with its time (until
// a reader takes them), model the constant force that ends by itself, and
// can fail any step or hold a write until released.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/force_feedback_wheel.hpp"

namespace tolvek {

// Step names as recorded: "connect", "attached", "open", "set_data_format",
// "set_cooperative_level", "disable_autocenter", "acquire", "create_effect",
// "write", "stop", "unload", "unacquire", "stop_all", "close" (the
// controller object destroyed), "effect_close".
struct FakeWheelStep {
  double time_ms = 0.0;
  std::string controller;  // empty for "connect" and "attached"
  std::string step;
  std::optional<std::int32_t> magnitude;  // "write" only
  bool ok = true;
};

class FakeWheel final : public FfbInputSystem, public std::enable_shared_from_this<FakeWheel> {
 public:
  // `clock` gives the time recorded with each step (the test's clock).
  explicit FakeWheel(std::function<double()> clock);

  // Attaches a controller; controllers are listed in the order attached.
  void attach(std::string name, ControllerKind kind);
  // The named step fails with `text` from now on, for one controller or,
  // with an empty name, for all (and for "connect" and "attached").
  void fail(std::string step, std::string controller, std::string text);
  void heal();

  // Later writes wait, after recording, until `release_writes`.
  void block_writes();
  void release_writes();
  // Waits until a write is being held.
  void wait_for_blocked_write();

  std::vector<FakeWheelStep> steps() const;
  std::vector<FakeWheelStep> steps_named(const std::string& step) const;
  // Hands over the steps recorded so far and forgets them: a reader that
  // takes them now and then keeps the record from growing for ever.
  std::vector<FakeWheelStep> take_steps();
  // The force the controller plays at `time_ms`: the last written magnitude
  // while its effect runs (duration from its start), 0 after it ends or stops.
  std::int32_t force_at(const std::string& controller, double time_ms) const;

  Result<std::unique_ptr<FfbInput>> connect() override;

  // Used by the controller objects.
  Result<Unit> record(const std::string& controller, const std::string& step,
                      std::optional<std::int32_t> magnitude = std::nullopt);
  void hold_if_blocked();
  void started(const std::string& controller, std::int32_t magnitude, double duration_ms);
  void stopped(const std::string& controller);
  double now() const { return clock_(); }
  std::vector<FfbControllerInfo> controllers() const;

 private:
  struct Playing {
    std::int32_t magnitude = 0;
    double started_ms = 0.0;
    double duration_ms = 0.0;
    bool stopped = true;
  };

  std::function<double()> clock_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<FfbControllerInfo> controllers_;
  std::map<std::pair<std::string, std::string>, std::string> failures_;  // (step, controller) -> text
  std::vector<FakeWheelStep> steps_;
  std::map<std::string, Playing> playing_;
  bool writes_blocked_ = false;
  int writes_held_ = 0;
};

}  // namespace tolvek
