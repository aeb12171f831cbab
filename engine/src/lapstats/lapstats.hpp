// Lap statistics: the record, lap changes and per-step accounting.
#pragma once

#include "lapstats/lap_change.hpp"
#include "lapstats/lap_stats.hpp"
#include "lapstats/step_accounting.hpp"
