#include "vx_force/control/vx_control.hpp"

#include <nlohmann/json.hpp>

#include "base/log.hpp"
#include "vx_force/control/vx_settings_answer.hpp"
#include "vx_force/loop/stand_in_loop.hpp"
#include "vx_force/report/status_report.hpp"

namespace tolvek::vx {

namespace {

bool is_fault(const VxStatus& status) { return status.state == loop_state_label(LoopState::fault); }

Result<nlohmann::json> post_report(const nlohmann::json& report, CoreLink& core) {
  auto answer = core.post_vx_force_report(report);
  if (!answer) return Failure{answer.error()};
  return read_answer<nlohmann::json>(std::string_view(answer.value()));
}

}  // namespace

VxControl::VxControl(std::shared_ptr<VxShared> shared, ForceLoopStarter& starter, CoreLink& core)
    : shared_(std::move(shared)), starter_(starter), core_(core) {}

std::chrono::milliseconds VxControl::turn() {
  const bool was_active = shared_->active.load();
  const VxStatus status = clone_status(*shared_->status.lock());
  const bool was_fault = is_fault(status);
  const nlohmann::json report = was_active || was_fault ? status_report(status) : off_report();

  // A failed exchange changes nothing and says nothing.
  if (auto answer = post_report(report, core_)) {
    VxSettings settings = read_vx_settings(answer.value());
    const bool run = settings.run;
    store_vx_settings(*shared_, std::move(settings));
    start_or_stand_down(run, was_active, was_fault);
  }
  return shared_->active.load() ? kActiveTurnPause : kIdleTurnPause;
}

void VxControl::start_or_stand_down(bool run, bool was_active, bool was_fault) {
  if (!run) {
    // Only an answer with run false clears a fault, so a failing loop is not
    // restarted over and over.
    if (was_fault) *shared_->status.lock() = off_status();
    return;
  }
  if (was_active || was_fault) return;
  // Active first, then the stop request: a `stop_vx_force` landing between
  // the two sees the loop active and waits for it, or is seen here. In the
  // other order it could find no loop, return, and a loop start after it.
  shared_->active.exchange(true);
  if (shared_->stop.load()) {
    shared_->active.exchange(false);
    return;
  }
  shared_->stuck.exchange(false);
  const double cap = static_cast<double>(shared_->cap_milli.load()) / 1000.0;
  *shared_->status.lock() = starting_status(cap);
  log_line("ZU Viziz: on");
  if (auto started = starter_.start(shared_); !started) {
    shared_->active.exchange(false);
    log_line("ZU Viziz: could not start (" + started.error() + ")");
  }
}

void run_vx_control(VxControl& control, LoopClock& clock) {
  while (true) clock.sleep_for(control.turn());
}

void vx_control_thread(CoreLink& core, ForceLoopBody loop) {
  if (!loop) {
    loop = [](const std::shared_ptr<VxShared>& shared) {
      SteadyLoopClock clock;
      stand_in_force_loop(shared, clock);
    };
  }
  ThreadForceLoopStarter starter(std::move(loop));
  SteadyLoopClock clock;
  VxControl control(vx_shared_init(), starter, core);
  run_vx_control(control, clock);
}

}  // namespace tolvek::vx
