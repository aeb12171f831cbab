/*
 * Takes the force-feedback wheel. It connects to the input system, turns each attached controller
 * into a candidate and puts driving devices first. It then opens candidates in that order until
 * one passes every step, and that one becomes the returned FfbDevice. Its stopper is swapped into
 * the shared state, the optional before_held runs, and only then is wheel_held set. No connection,
 * no list or no candidates give no_wheel, and a failure of every candidate gives wheel_busy.
 * release_wheel clears the shared part first and then releases the loop's device.
 */
#include "vx_force/wheel/take_wheel.hpp"

#include "base/log.hpp"
#include "vx_force/wheel/wheel_candidate.hpp"

namespace tolvek::vx {

namespace {

// The steps of one candidate; what it made is dropped when a step fails.
Result<FfbDevice> open_candidate(FfbInput& input, const WheelCandidate& candidate,
                                 const HiddenWindow& window) {
  auto device =
      input.open(FfbControllerInfo{candidate.name, candidate.instance,
                                   candidate.is_driving ? ControllerKind::kDriving : ControllerKind::kOther});
  // Each failing step returns its error, and the device made so far is dropped along with the
  // Result.
  if (!device) return Failure{device.error()};
  FfbController& controller = *device.value();
  if (auto done = controller.set_data_format(); !done) return Failure{done.error()};
  if (auto done = controller.set_cooperative_level(window.native()); !done) return Failure{done.error()};
  // Some wheels have no auto-centre to switch off; they still serve.
  (void)controller.disable_autocenter();
  if (auto done = controller.acquire(); !done) return Failure{done.error()};
  auto effect = controller.create_constant_force(kEffectDuration);
  // The controller is acquired by this point, so it is unacquired before the failure goes back.
  if (!effect) {
    (void)controller.unacquire();
    return Failure{effect.error()};
  }
  return FfbDevice(candidate.name, std::move(device.value()), std::move(effect.value()));
}

WheelRefusal no_wheel(std::string message) { return WheelRefusal{FfbStatus::no_wheel, std::move(message)}; }

}  // namespace

TakeResult take_wheel(VxShared& shared, FfbInputSystem& input_system, const HiddenWindow& window,
                      const std::function<void()>& before_held) {
  auto input = input_system.connect();
  if (!input) return no_wheel(input.error());
  auto listed = input.value()->attached();
  if (!listed) return no_wheel(listed.error());
  std::vector<WheelCandidate> candidates;
  for (const FfbControllerInfo& controller : listed.value()) enum_ffb_devices(controller, candidates);
  if (candidates.empty()) return no_wheel("no force feedback controller attached");
  order_candidates(candidates);

  // Failures are joined as "name: error" with "; " between them, e.g. "A: busy; B: denied", and
  // become the wheel_busy message.
  std::string failures;
  std::optional<FfbDevice> taken;
  for (const WheelCandidate& candidate : candidates) {
    auto opened = open_candidate(*input.value(), candidate, window);
    if (opened) {
      taken.emplace(std::move(opened.value()));
      break;
    }
    if (!failures.empty()) failures += "; ";
    failures += candidate.name + ": " + opened.error();
  }
  input.value().reset();
  if (!taken) return WheelRefusal{FfbStatus::wheel_busy, failures};

  log_line("ZU Viziz: wheel taken (" + taken->name() + ")");
  std::shared_ptr<WheelStopper> stopper = taken->stopper();
  std::swap(*shared.device.lock(), stopper);
  stopper.reset();  // one that was there is released outside the lock
  // Last before the flag, so nothing slow (the log line) lies between the
  // fresh heartbeat and the wheel counting as held.
  if (before_held) before_held();
  shared.wheel_held = true;
  return std::move(*taken);
}

void log_refusal(const WheelRefusal& refusal, const std::optional<std::string>& kept_detail) {
  if (kept_detail == refusal.message) return;
  const auto word = ffb_status_word(code_of(refusal.reason)).value_or("");
  log_line("ZU Viziz: wheel not taken, " + std::string(word) + " (" + refusal.message + ")");
}

void release_wheel(VxShared& shared, std::optional<FfbDevice>& wheel) {
  // The stopper is taken out of the shared state and dropped before the flag clears and before the
  // loop's device is released.
  std::shared_ptr<WheelStopper> dropped = shared.device.take();
  dropped.reset();
  shared.wheel_held = false;
  if (wheel) {
    wheel->release();
    wheel.reset();
  }
}

}  // namespace tolvek::vx
