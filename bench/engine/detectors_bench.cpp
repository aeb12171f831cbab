// The road-texture, car-effect and cue detectors on warmed state, and the
// two renderers with every effect sounding.
#include <benchmark/benchmark.h>

#include <vector>

#include "car_effects/car_effects.hpp"
#include "cues/cues.hpp"
#include "support/engine/scenario.hpp"
#include "texture/texture.hpp"

namespace {

// 1000 / 360 is about 2.78 ms, the step by which both render benchmarks advance t between calls.
constexpr double kStepMs = 1000.0 / 360.0;

// A texture state past every learning threshold: steering response, the
// lateral-g levels, the slip histogram and the reserve bands.
vxf::TextureState warmed_textures() {
  vxf::TextureState state = vxf::new_texture_state();
  vxf::LapStats lap;
  vxtest::TickClock clock;
  // The lessons share one clock and LapStats, each later one taking its times from where the clock
  // left off: first steering, then 400 understeering ticks through clock.next, then slip.
  vxtest::teach_steering(state, clock, lap, 700);
  for (int i = 0; i < 400; ++i) {
    vxf::TelemetrySnapshot s = vxtest::understeering();
    vxf::detect_textures(state, s, clock.next(s), lap);
  }
  vxtest::teach_slip(state, clock, lap, 700);
  return state;
}

// Everything a tick can carry, sliding under throttle over a kerb.
vxf::TelemetrySnapshot busy_tick() {
  vxf::TelemetrySnapshot s = vxtest::sliding(6.0, 0.2, 0.6);
  s.wheel_angle = vxtest::f32(0.3);
  s.surface = vxtest::i32(12);
  s.abs_active = vxf::kBoolTrue;
  s.shock_vel_count = 6;
  for (std::size_t i = 0; i < 6; ++i) {
    // Within each tick's six samples, front-left alternates 0 and 0.2 and front-right alternates
    // 0.1 and -0.1, so both shock velocities swing rather than stay flat.
    s.lf_shock_vel_samples[i] = i % 2 == 0 ? 0.0F : 0.2F;
    s.rf_shock_vel_samples[i] = i % 2 == 0 ? 0.1F : -0.1F;
  }
  s.shock_defl = vxf::ShockDeflections{1, 0.05F, 0.04F, 0.03F, 0.02F};
  return s;
}

void BM_DetectTextures(benchmark::State& bench) {
  vxf::TextureState state = warmed_textures();
  vxf::LapStats lap;
  vxf::TelemetrySnapshot s = busy_tick();
  // Tick count and time start high and rise on every iteration, so each call sees a new tick at a
  // later time on the same warmed state.
  std::uint32_t tick = 100000;
  double t = 1e6;
  for (auto _ : bench) {
    s.tick_count = ++tick;
    t += vxtest::kTickMs;
    vxf::detect_textures(state, s, t, lap);
    benchmark::DoNotOptimize(state.roughness);
  }
}
BENCHMARK(BM_DetectTextures);

void BM_DetectCarEffects(benchmark::State& bench) {
  vxf::CarEffectState state{};
  vxf::LapStats lap;
  vxtest::TickClock clock;
  const vxf::CarEffectSettings settings{7000.0, 1.0, 1.0, 1.0, 1.0, 1.0};
  vxtest::teach_gear(state, clock, lap, 3, 250.0, 200, settings);
  vxf::TelemetrySnapshot s = busy_tick();
  s.gear = vxtest::i32(3);
  s.velocity_y = vxtest::f32(0.0);
  // 250 × 30 × 0.8 gives an rpm of 6000 in gear 3, reusing the 250 that teach_gear was given for
  // that gear.
  s.rpm = vxtest::f32(250.0 * 30.0 * 0.8);
  s.brake = vxtest::f32(0.6);
  s.surface = vxtest::i32(1);
  double t = 1e6;
  std::uint32_t tick = 100000;
  for (auto _ : bench) {
    s.tick_count = ++tick;
    t += vxtest::kTickMs;
    vxf::detect_car_effects(state, s, t, settings, 0.075, 1.0, lap);
    benchmark::DoNotOptimize(state.slip);
  }
}
BENCHMARK(BM_DetectCarEffects);

// Thirty-two corners over a 5 km lap, the car lapping at 50 m/s while
// braking; the zone search scans the whole set between corners.
void BM_RunCues(benchmark::State& bench) {
  std::vector<vxf::Corner> corners;
  for (int i = 0; i < 32; ++i) {
    vxf::Corner c;
    c.id = i;
    // Corners start at 100 m and repeat every 150 m, each 100 m long. The last one (i = 31) runs
    // from 4750 to 4850 m, inside the 5000 m lap.
    c.from_m = 150.0 * i + 100.0;
    c.to_m = c.from_m + 100.0;
    c.brake_m = c.from_m + 20.0;
    c.min_m = c.from_m + 50.0;
    c.gas_m = c.from_m + 70.0;
    c.min_mps = 30.0;
    corners.push_back(c);
  }
  const vxf::CueTrack track = vxf::load_cues(5000.0, 1.0, 0x010101, corners);
  vxf::CueRunner runner;
  vxf::LapStats lap;
  double position = 0.0;
  std::uint32_t tick = 1;
  auto step = [&] {
    vxf::TelemetrySnapshot s = vxtest::at_position(position, 5000.0, 50.0);
    s.tick_count = tick++;
    s.brake = vxtest::f32(0.5);
    // Each step moves 50 / 60 m, so one 5000 m lap takes exactly 6000 steps, the length of the
    // warm-up below.
    position += 50.0 / 60.0;
    if (position >= 5000.0) {
      // Subtracting the lap length, rather than resetting to zero, keeps the overshoot past 5000
      // m.
      position -= 5000.0;
    }
    return vxf::run_cues(runner, track, s, lap);
  };
  for (int i = 0; i < 6000; ++i) {  // every corner's repeat record in place
    step();
  }
  for (auto _ : bench) {
    benchmark::DoNotOptimize(step());
  }
}
BENCHMARK(BM_RunCues);

void BM_RenderTextures(benchmark::State& bench) {
  vxf::TextureState state = warmed_textures();
  state.on_kerb = true;
  state.off_surface = true;
  state.speed = 30.0;
  state.roughness = 0.08;
  state.strike_hz = 30.0;
  state.buffers->grip.grip_active = true;
  state.buffers->grip.grip_level = 0.7;
  state.rear_active = true;
  state.rear_level = 0.5;
  state.reserve_active = true;
  state.reserve_intensity = 0.6;
  const vxf::TextureSettings settings{1.0, 1.0, 1.0, 1.0, 1.0, 1.0, vxf::FeelPreset::kNormal};
  double t = 1e6;
  for (auto _ : bench) {
    t += kStepMs;
    // Both stamps are set again relative to the advancing t: the strike 10 ms ago and ABS running
    // 50 ms ahead. They stay in the same relation on every step instead of falling behind.
    state.strike_ms = t - 10.0;
    state.abs_until_ms = t + 50.0;
    benchmark::DoNotOptimize(vxf::render_textures(state, t, settings, vxf::OutputMode::kMirror, 0.01, 0.075));
  }
}
BENCHMARK(BM_RenderTextures);

void BM_RenderCarEffects(benchmark::State& bench) {
  vxf::CarEffectState state{};
  state.lock_active = true;
  state.lock_level = 0.8;
  state.spin_active = true;
  state.spin_level = 0.5;
  const vxf::CarEffectSettings settings{7000.0, 1.0, 1.0, 1.0, 1.0, 1.0};
  double t = 1e6;
  for (auto _ : bench) {
    t += kStepMs;
    state.limiter_until_ms = t + 50.0;
    // A pulse slot is refilled only once it is no longer busy, so both slots keep playing without
    // restarting a pulse that is still running.
    if (!state.pulses[0].busy) {
      state.pulses[0] = vxf::CarPulse{true, vxf::kShiftPulseLength, 0.03, 0};
    }
    if (!state.pulses[1].busy) {
      state.pulses[1] = vxf::CarPulse{true, vxf::kBumpPulseLength, 0.05, 0};
    }
    benchmark::DoNotOptimize(vxf::render_car_effects(state, t, settings, 0.4, 0.075, 0.9));
  }
}
BENCHMARK(BM_RenderCarEffects);

}  // namespace
