// Effect previews against the force loop's 1 ms turn.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "demo/demo.hpp"

namespace {

using vxf::DemoState;
using vxf::EffectKind;

DemoState primed(EffectKind kind) {
  const std::vector<double> levels{1.0, 2.0, 0.5, 1.5};
  DemoState demo = vxf::new_demo_state(1, kind, levels, 0.075, vxf::FeelPreset::kStrong);
  vxf::prime_demo(demo);
  return demo;
}

// One call per 1 ms turn: a step every turn or so, a frame every sixth step.
void BM_DemoTickSteady(benchmark::State& state) {
  const auto kind = static_cast<EffectKind>(state.range(0));
  DemoState demo = primed(kind);
  double now = 0.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vxf::demo_tick(demo, now, 0.8));
    now += 1.0;
  }
  state.SetLabel(std::string(vxf::effect_kind_name(kind)));
}
BENCHMARK(BM_DemoTickSteady)->DenseRange(0, static_cast<int>(vxf::kEffectKindCount) - 1);

// Every call comes after a 200 ms stall and jumps to the current step.
void BM_DemoTickAfterGap(benchmark::State& state) {
  const auto kind = static_cast<EffectKind>(state.range(0));
  DemoState demo = primed(kind);
  double now = 0.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vxf::demo_tick(demo, now, 0.8));
    now += 200.0;
  }
  state.SetLabel(std::string(vxf::effect_kind_name(kind)));
}
BENCHMARK(BM_DemoTickAfterGap)
    ->Arg(static_cast<int>(EffectKind::kKerb))
    ->Arg(static_cast<int>(EffectKind::kSlip));

// Making and priming a new preview, as the loop does on a request.
void BM_DemoPriming(benchmark::State& state) {
  const auto kind = static_cast<EffectKind>(state.range(0));
  for (auto _ : state) {
    DemoState demo = primed(kind);
    benchmark::DoNotOptimize(demo.frames);
  }
  state.SetLabel(std::string(vxf::effect_kind_name(kind)) + ", " +
                 std::to_string(vxf::demo_priming_frames(kind)) + " frames");
}
BENCHMARK(BM_DemoPriming)
    ->DenseRange(0, static_cast<int>(vxf::kEffectKindCount) - 1)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
