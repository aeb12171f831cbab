// Everything the force loop reaches outside its own frame, so the same loop
// runs on the system's services or on a test's virtual clock and fakes.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "base/result.hpp"
#include "vx_force/force_services.hpp"
#include "vx_force/loop/loop_tuning.hpp"
#include "vx_force/shared/vx_status.hpp"

namespace tolvek::vx {

// Starts a detached companion thread with the given name; the system's
// error text when it cannot.
using CompanionStarter = std::function<Result<Unit>(std::string_view name, std::function<void()> body)>;

// What one turn did, for traces and benchmarks.
struct TurnTrace {
  double now_ms = 0.0;
  bool regular = false;  // a wake on the 1 ms grid, not a sub-step wake
  LoopState state = LoopState::measuring;
  double output = 0.0;
  std::optional<std::int32_t> written;  // the magnitude written this turn
  std::optional<std::uint32_t> tick;    // the telemetry tick the turn worked with
  std::optional<double> input;          // the engine's input, on driving turns
  bool settings = false;                // the settings were read again (every 100 ms)
  bool published = false;               // the status was published (every 250 ms)
};

struct LoopServices {
  ForceServices force;
  std::shared_ptr<LoopTuning> tuning;
  CompanionStarter start_companion;
  // Called after every turn when set; it runs on the loop's thread, so it
  // must be quick.
  std::function<void(const TurnTrace&)> on_turn;
};

// Starts a guarded, detached thread that names itself.
Result<Unit> start_detached_thread(std::string_view name, std::function<void()> body);

}  // namespace tolvek::vx
