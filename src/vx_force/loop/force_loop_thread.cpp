/*
 * Wraps one run of the force loop so that, however it ends, the wheel is released and the shared
 * status tells how. A normal return publishes the off status; an error or escaping exception is
 * turned into a fault status that keeps the last published figures with zero output. Clearing
 * `active` comes last, after the device is dropped and the status is written.
 */
#include "vx_force/loop/force_loop_thread.hpp"

#include <optional>
#include <source_location>
#include <utility>

#include "base/log.hpp"
#include "base/panic.hpp"
#include "vx_force/loop/force_loop.hpp"

namespace tolvek::vx {

namespace {
constexpr const char* kNoText = "panic";
}  // namespace

// Rethrows to read the failure's text; any empty or unknown failure is reported as "panic".
std::string failure_text(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    const std::string text = error.what();
    return text.empty() ? kNoText : text;
  } catch (const std::string& text) {
    return text.empty() ? kNoText : text;
  } catch (const char* text) {
    return text != nullptr && *text != '\0' ? text : kNoText;
  } catch (...) {
    return kNoText;
  }
}

void force_loop_thread(std::shared_ptr<VxShared> shared, const LoopServices& services) {
  std::optional<LoopError> error;
  try {
    // An exception from the loop is reported to the panic hook and also becomes a panic error, so
    // the cleanup below always runs.
    error = vx_force_loop(shared, services);
  } catch (...) {
    // The shell's panic hook sees every failure, also the ones caught here.
    panic_hook(panic_info(std::current_exception(), std::source_location::current()));
    error = LoopError{FfbStatus::panic, failure_text(std::current_exception())};
  }

  shared->wheel_held.store(false);
  // The shared device is taken out and dropped here, on the loop's thread.
  std::shared_ptr<WheelStopper> dropped = shared->device.take();
  dropped.reset();

  if (!error) {
    log_line("ZU Viziz: off");
    // As in publish(), the previous status is destroyed after the lock is released.
    VxStatus old = std::exchange(*shared->status.lock(), off_status());
  } else {
    log_line("ZU Viziz: off, " + std::string(ffb_status_word(code_of(error->code)).value_or("")) + " (" +
             error->message + ")");
    // The fault keeps a copy of the last status and changes only the state, reason, detail and
    // output.
    VxStatus fault = clone_status(*shared->status.lock());
    fault.state = loop_state_label(LoopState::fault);
    fault.reason = code_of(error->code);
    fault.detail = error->message;
    fault.output = 0.0;
    VxStatus old = std::exchange(*shared->status.lock(), std::move(fault));
  }
  shared->active.store(false);
}

}  // namespace tolvek::vx
