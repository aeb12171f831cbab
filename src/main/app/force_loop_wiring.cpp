/*
 * Builds the real force loop body from the app's three shared services, a system clock, a
 * deadline-timer factory and default IrsdkNames.
 */
#include "main/app/force_loop_wiring.hpp"

#include <memory>

#include "vx_force/loop/force_loop_body.hpp"
#include "vx_force/timing/system_force_clock.hpp"

namespace tolvek {

vx::ForceLoopBody force_loop_of(const App& app) {
  auto objects = app.shared_service<SharedObjects>();
  auto wheels = app.shared_service<FfbInputSystem>();
  auto windows = app.shared_service<HiddenWindows>();
  // A missing service gives an empty body instead of a partial loop.
  if (!objects || !wheels || !windows) return {};
  return vx::force_loop_body(vx::ForceServices{std::move(objects), std::move(wheels), std::move(windows),
                                               std::make_shared<vx::SystemForceClock>(),
                                               [] { return make_deadline_timer(); }, vx::IrsdkNames{}});
}

}  // namespace tolvek
