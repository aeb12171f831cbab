// The force engine against the force loop's 1 ms turn.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <vector>

#include "engine/engine.hpp"
#include "irsdk/irsdk.hpp"
#include "support/engine/every_effect.hpp"
#include "support/telemetry/recording.hpp"

namespace {

using vxf::ForceEngine;
using vxf::TelemetrySnapshot;

constexpr double kTickMs = 1000.0 / 60.0;

// The real recording's ticks, read once.
const std::vector<TelemetrySnapshot>& recorded_ticks() {
  static const std::vector<TelemetrySnapshot> ticks = [] {
    const auto rec = vxtest::Recording::load(vxtest::telemetry_path("formulavee-tsukuba-disk.ibt"));
    return rec ? vxtest::read_ticks(*rec) : std::vector<TelemetrySnapshot>{};
  }();
  return ticks;
}

// Every effect and assist switched on, with cues for evenly spaced corners.
void switch_everything_on(ForceEngine& e) {
  std::vector<vxf::Corner> corners;
  for (int i = 0; i < 32; ++i) {
    vxf::Corner c;
    c.id = i;
    c.from_m = 60.0 * i;
    c.to_m = 60.0 * i + 50.0;
    c.brake_m = c.from_m + 10.0;
    c.gas_m = c.from_m + 30.0;
    c.min_m = c.from_m + 20.0;
    c.min_mps = 25.0;
    corners.push_back(c);
  }
  vxtest::switch_everything_on(e, corners);
}

// An engine that has driven the recording once: learned, every effect on.
ForceEngine warm_engine() {
  ForceEngine e = vxf::new_engine();
  switch_everything_on(e);
  const auto& ticks = recorded_ticks();
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    const double t = static_cast<double>(i) * kTickMs;
    vxf::engine_update(e, ticks[i], t);
    for (double now = t; now < t + kTickMs; now += 1.0) {
      vxf::engine_output(e, ticks[i].torque_samples[5] / 28.3, 28.3, 0.8, vxf::OutputMode::kHz360, now);
    }
  }
  return e;
}

// Every effect's state switched on, four pulses queued.
void make_everything_act(ForceEngine& e, double now) {
  e.textures.rear_active = true;
  e.textures.rear_level = 0.5;
  e.textures.reserve_active = true;
  e.textures.reserve_intensity = 0.5;
  e.textures.abs_until_ms = now + 1e9;
  e.textures.on_kerb = true;
  e.textures.off_surface = true;
  e.textures.strike_ms = now;
  e.textures.strike_hz = 30.0;
  e.car.lock_active = true;
  e.car.lock_level = 0.5;
  e.car.spin_active = true;
  e.car.limiter_until_ms = now + 1e9;
  for (vxf::CarPulse& p : e.car.pulses) {
    p = vxf::CarPulse{true, 1000000, 0.05, 0};
  }
  for (vxf::PulseSlot& slot : e.pulses) {
    if (slot.kind == vxf::PulseKind::kEmpty) {
      slot = vxf::PulseSlot{now, 0.05, vxf::PulseKind::kGas, 0};
    }
  }
  e.rough_until_ms = now + 1e9;
}

void BM_EngineUpdateWarm(benchmark::State& state) {
  ForceEngine e = warm_engine();
  const auto& ticks = recorded_ticks();
  std::uint32_t tick = static_cast<std::uint32_t>(ticks.size()) + 1;
  for (auto _ : state) {
    TelemetrySnapshot s = ticks[tick % ticks.size()];
    s.tick_count = tick;
    vxf::engine_update(e, s, tick * kTickMs);
    benchmark::DoNotOptimize(e.peak_nm);
    ++tick;
  }
}
BENCHMARK(BM_EngineUpdateWarm);

// A tick that wakes every detector: an impact on a kerb while sliding, with
// the histogram's weight in its lowest bin so the percentile walks all of it.
void BM_EngineUpdateWorst(benchmark::State& state) {
  ForceEngine e = warm_engine();
  e.torque_hist.fill(0.0);
  e.torque_hist[0] = 7000.0;
  e.hist_total = 7000.0;
  const auto& ticks = recorded_ticks();
  TelemetrySnapshot s = ticks[ticks.size() / 2];
  s.surface = {1, 12};
  s.lat_accel = {1, 9.0F * 9.81F};
  s.torque_count = 6;
  s.torque_samples.fill(0.1F);
  s.accel_count = 6;
  s.lat_accel_samples.fill(90.0F);
  s.long_accel_samples.fill(10.0F);
  s.shock_vel_count = 6;
  s.lf_shock_vel_samples = {0.2F, -0.2F, 0.2F, -0.2F, 0.2F, -0.2F};
  s.rf_shock_vel_samples = {-0.2F, 0.2F, -0.2F, 0.2F, -0.2F, 0.2F};
  std::uint32_t tick = 100000;
  for (auto _ : state) {
    s.tick_count = tick;
    vxf::engine_update(e, s, tick * kTickMs);
    e.last_impact_ms.reset();  // every tick counts its impact
    e.textures.strike_ms.reset();
    benchmark::DoNotOptimize(e.peak_nm);
    ++tick;
  }
}
BENCHMARK(BM_EngineUpdateWorst);

void BM_EngineOutputComputed(benchmark::State& state) {
  ForceEngine e = warm_engine();
  const double p6 = e.tick_period_ms / 6.0;
  double now = e.update_stamp->tick_ms;
  std::uint64_t step = 0;
  for (auto _ : state) {
    if (step % 6 == 0) {
      // A new tick without the cost of the tick update.
      e.update_stamp = vxf::UpdateStamp{e.update_stamp->tick + 1, now};
      make_everything_act(e, now);
    }
    benchmark::DoNotOptimize(vxf::engine_output(e, 0.3 * std::sin(0.01 * static_cast<double>(step)), 28.3,
                                                0.8, vxf::OutputMode::kHz360, now));
    now += p6;
    ++step;
  }
}
BENCHMARK(BM_EngineOutputComputed);

void BM_EngineOutputCached(benchmark::State& state) {
  ForceEngine e = warm_engine();
  const double now = e.update_stamp->tick_ms;
  vxf::engine_output(e, 0.3, 28.3, 0.8, vxf::OutputMode::kHz360, now);
  for (auto _ : state) {
    benchmark::DoNotOptimize(vxf::engine_output(e, 0.3, 28.3, 0.8, vxf::OutputMode::kHz360, now));
  }
}
BENCHMARK(BM_EngineOutputCached);

// One simulated second as the force loop runs it: 60 ticks and 1000 turns,
// every effect on. Every second repeats the same pattern of ticks and turns,
// so besides the mean and the largest turn seen (which includes whatever the
// machine did meanwhile) it reports the worst turn position at its best.
void BM_SimulatedSecond(benchmark::State& state) {
  ForceEngine e = warm_engine();
  const auto& ticks = recorded_ticks();
  std::uint32_t tick = static_cast<std::uint32_t>(ticks.size()) + 1;
  std::vector<double> best_ns(1000, 1e300);
  double largest_ns = 0.0;
  double total_ns = 0.0;
  std::uint64_t turns = 0;
  for (auto _ : state) {
    const double start_ms = tick * kTickMs;
    for (int ms = 0; ms < 1000; ++ms) {
      const double now = start_ms + ms;
      const auto begin = std::chrono::steady_clock::now();
      const double tick_time = tick * kTickMs;
      if (now >= tick_time) {
        TelemetrySnapshot s = ticks[tick % ticks.size()];
        s.tick_count = tick;
        vxf::engine_update(e, s, tick_time);
        ++tick;
      }
      const TelemetrySnapshot& s = ticks[(tick - 1) % ticks.size()];
      benchmark::DoNotOptimize(
          vxf::engine_output(e, s.torque_samples[5] / 28.3, 28.3, 0.8, vxf::OutputMode::kHz360, now));
      const double ns =
          std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - begin).count();
      best_ns[static_cast<std::size_t>(ms)] = std::min(best_ns[static_cast<std::size_t>(ms)], ns);
      largest_ns = std::max(largest_ns, ns);
      total_ns += ns;
      ++turns;
    }
  }
  state.counters["mean_turn_ns"] = total_ns / static_cast<double>(std::max<std::uint64_t>(turns, 1));
  state.counters["max_turn_seen_ns"] = largest_ns;
  state.counters["worst_turn_ns"] = *std::max_element(best_ns.begin(), best_ns.end());
}
BENCHMARK(BM_SimulatedSecond)->Unit(benchmark::kMicrosecond);

}  // namespace
