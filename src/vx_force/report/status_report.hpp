// The status report sent to the core while a loop runs or after it failed.
// Built from a private copy of the status: no locks, no state, no failure.
#pragma once

#include <nlohmann/json.hpp>

#include "stats/running_stat.hpp"
#include "vx_force/shared/vx_status.hpp"

namespace tolvek::vx {

inline constexpr std::size_t kDetailMaxChars = 300;
inline constexpr std::size_t kWheelNameMaxChars = 120;

nlohmann::json status_report(const VxStatus& status);

// "count", "mean", "jitter" (sample standard deviation) and "max" of one
// timing statistic, in milliseconds.
nlohmann::json timing_json(const vxf::RunningStat& stat);

// The short report sent while no loop runs: {"state":"off"}.
nlohmann::json off_report();

}  // namespace tolvek::vx
