// The lap summary of the feel document.
#pragma once

#include <nlohmann/json.hpp>

#include "lapstats/lap_stats.hpp"

namespace tolvek::vx {

nlohmann::json lap_json(const vxf::LapStats& lap);

}  // namespace tolvek::vx
