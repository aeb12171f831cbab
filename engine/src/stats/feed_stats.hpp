// Statistics about the telemetry feed itself.
#pragma once

#include <cstdint>
#include <optional>

#include "irsdk/snapshot.hpp"
#include "stats/running_stat.hpp"

namespace vxf {

struct FeedStats {
  bool seen = false;
  std::int32_t last_tick = 0;
  double last_tick_ms = 0.0;
  std::uint64_t ticks = 0;
  std::uint64_t missed = 0;
  RunningStat interval;  // ms between consecutive ticks
  RunningStat latency;   // ms from a tick's stamp to its recording
  RunningStat samples;   // sub-samples per tick
  std::uint64_t matches = 0;
  std::uint64_t compared = 0;
  RunningStat spread;  // largest minus smallest torque sub-sample, N·m
  // Kept by the force loop itself.
  std::optional<double> write_window_start;
  std::optional<double> writes_per_s;
  std::uint64_t write_window_count = 0;
  RunningStat turn;
  std::uint64_t late_turns = 0;
  RunningStat write;
};

// Records one tick; returns its sub-sample count.
std::uint64_t record_feed_stats(FeedStats& stats, const TelemetrySnapshot& snapshot, double now_ms,
                                std::optional<double> stamp_ms) noexcept;

}  // namespace vxf
