/*
 * Times four per-tick statistics routines on synthetic torque and output data: the trend filter,
 * feed statistics, lap accounting of one output step, and lap-change tracking.
 */
#include <benchmark/benchmark.h>

#include <cmath>

#include "lapstats/lapstats.hpp"
#include "stats/stats.hpp"

namespace {

vxf::TelemetrySnapshot torque_tick(std::uint32_t tick) {
  vxf::TelemetrySnapshot s;
  s.tick_count = tick;
  s.tick_rate = 60.0;
  s.torque_count = 6;
  for (std::uint64_t k = 0; k < 6; ++k) {
    // The six samples follow a sine of amplitude 8 whose phase advances 0.01 per sample and
    // carries on across ticks, so tick 1 starts at phase 0.06. The wheel torque then takes sample
    // 5.
    s.torque_samples[k] = static_cast<float>(8.0 * std::sin(0.01 * (tick * 6.0 + static_cast<double>(k))));
  }
  s.wheel_torque = {1, s.torque_samples[5]};
  s.max_force_nm = {1, 20.0F};
  return s;
}

void BM_UpdateTrend(benchmark::State& state) {
  vxf::TrendFilter filter;
  // Sixty-four ticks are built once and cycled, and tick_count is rewritten so it keeps rising
  // while the samples repeat.
  vxf::TelemetrySnapshot ticks[64];
  for (std::uint32_t i = 0; i < 64; ++i) {
    ticks[i] = torque_tick(i);
  }
  std::uint32_t tick = 0;
  for (auto _ : state) {
    vxf::TelemetrySnapshot& s = ticks[tick % 64];
    s.tick_count = tick;
    // 16.666 ms per tick approximates the 60 Hz tick rate set in torque_tick.
    benchmark::DoNotOptimize(vxf::update_trend(filter, s, tick * 16.666, 20.0));
    ++tick;
  }
}
BENCHMARK(BM_UpdateTrend);

void BM_RecordFeedStats(benchmark::State& state) {
  vxf::FeedStats feed;
  vxf::TelemetrySnapshot s = torque_tick(0);
  std::uint32_t tick = 0;
  for (auto _ : state) {
    s.tick_count = ++tick;
    // On every call the second time is 1.5 ms before the first.
    benchmark::DoNotOptimize(vxf::record_feed_stats(feed, s, tick * 16.666, tick * 16.666 - 1.5));
  }
}
BENCHMARK(BM_RecordFeedStats);

void BM_LapStepAccounting(benchmark::State& state) {
  vxf::LapStats lap;
  vxf::OutputStep step;
  step.threshold = 0.9;
  step.cap = 0.8;
  step.max_force_nm = 20.0;
  step.tick_period_ms = 1000.0 / 60.0;
  std::uint64_t i = 0;
  for (auto _ : state) {
    const double phase = static_cast<double>(i % 997) / 997.0;
    // The phase cycles over 997 steps and input swings to ±1.2, so some steps lie beyond the 0.9
    // threshold and 0.8 cap while others stay inside them. lap_bin cycles 0 to 99.
    step.input = 1.2 * std::sin(6.283 * phase);
    step.y = step.input;
    step.level = step.input;
    step.lap_bin = i % 100;
    benchmark::DoNotOptimize(vxf::account_output_step(lap, step));
    ++i;
  }
  benchmark::DoNotOptimize(lap);
}
BENCHMARK(BM_LapStepAccounting);

void BM_LapChange(benchmark::State& state) {
  vxf::LapStats this_lap;
  std::optional<vxf::LapStats> last_lap;
  std::optional<vxf::LapCandidate> candidate;
  std::int32_t i = 0;
  for (auto _ : state) {
    this_lap.samples = 1;
    // i / 1000 changes once every 1000 iterations, so most calls pass the same lap number and one
    // in a thousand passes a new one.
    benchmark::DoNotOptimize(vxf::track_lap_change(this_lap, last_lap, candidate, (i++ / 1000)));
  }
}
BENCHMARK(BM_LapChange);

}  // namespace
