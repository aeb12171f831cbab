/*
 * Times the telemetry variable table on a crowded header block: looking up one name, resolving
 * every engine slot at once, and reading a snapshot through the resolved variables. Each benchmark
 * builds its image and header block before the timed loop.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "irsdk/irsdk.hpp"
#include "support/telemetry/telemetry_image.hpp"

namespace {

// 300 other variables before the engine's 32, like a real header block.
vxtest::TelemetryImage crowded_image() {
  // The image has three buffers of 4096 bytes each.
  vxtest::TelemetryImage image({.buf_len = 4096, .num_buf = 3});
  for (int i = 0; i < 300; ++i) {
    image.add_var("SomeOtherVariable" + std::to_string(i), vxf::IrsdkType::kFloat);
  }
  // The engine's slots go after the 300 fillers, so each of their lookups passes every filler
  // entry first.
  for (const vxf::IrsdkVarSlot& slot : vxf::kIrsdkVarSlots) {
    // Names ending in _ST are given six values, all others one.
    image.add_var(slot.name, vxf::IrsdkType::kFloat, slot.name.ends_with("_ST") ? 6 : 1);
  }
  return image;
}

void BM_FindVarLastOf332(benchmark::State& state) {
  const vxtest::TelemetryImage image = crowded_image();
  const std::vector<std::uint8_t> block = image.var_header_block();
  for (auto _ : state) {
    benchmark::DoNotOptimize(vxf::find_var(block, image.num_vars(), "RRshockDefl"));
  }
}
BENCHMARK(BM_FindVarLastOf332);

void BM_ResolveAll32Of332(benchmark::State& state) {
  const vxtest::TelemetryImage image = crowded_image();
  const std::vector<std::uint8_t> block = image.var_header_block();
  for (auto _ : state) {
    benchmark::DoNotOptimize(vxf::resolve_vars(block, image.num_vars()));
  }
}
BENCHMARK(BM_ResolveAll32Of332);

void BM_ReadSnapshot(benchmark::State& state) {
  vxtest::TelemetryImage image = crowded_image();
  image.set_values("SteeringWheelTorque_ST", {1, 2, 3, 4, 5, 6});
  image.set_value("SteeringWheelMaxForceNm", 20);
  const std::vector<std::uint8_t> block = image.var_header_block();
  // Resolution happens once outside the loop, so only read_snapshot is timed, with a tick count
  // that rises on each call.
  const vxf::IrsdkVars vars = vxf::resolve_vars(block, image.num_vars());
  std::uint32_t tick = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vxf::read_snapshot(vars, image.buffer(0), ++tick, 60));
  }
}
BENCHMARK(BM_ReadSnapshot);

}  // namespace
