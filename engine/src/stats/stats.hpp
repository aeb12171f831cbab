// Torque trend and telemetry feed statistics.
#pragma once

#include "stats/feed_stats.hpp"
#include "stats/running_stat.hpp"
#include "stats/torque_ratio.hpp"
#include "stats/trend_filter.hpp"
