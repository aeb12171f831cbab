// The telemetry read the force loop makes every millisecond: most turns find
// the tick already read; about one in 17 copies a new buffer. On memory
// images in this process, and on the system's shared memory, where each read
// goes through the system.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/linux/posix_shared_objects.hpp"
#include "support/simulator/image_objects.hpp"
#include "support/simulator/simulator_stand_in.hpp"
#include "support/telemetry/engine_image.hpp"
#include "vx_force/iracing/telemetry_reader.hpp"

namespace {

void BM_ReadTurnWithoutNewTick(benchmark::State& state) {
  vxtest::ImageObjects objects;
  objects.set_memory(vxtest::make_engine_image().memory());
  tolvek::vx::TelemetryReader reader(objects, "Local\\Telemetry");
  vxf::FeedStats feed;
  (void)reader.read(0.0, feed, nullptr);
  double now = 1.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(reader.read(now, feed, nullptr));
    // Time advances 1 ms per read, as the loop's turns do.
    now += 1.0;
  }
}
BENCHMARK(BM_ReadTurnWithoutNewTick);

void BM_ReadTurnWithNewTick(benchmark::State& state) {
  vxtest::ImageObjects objects;
  vxtest::TelemetryImage image = vxtest::make_engine_image({.buf_len = 4096});
  objects.set_memory(image.memory());
  tolvek::vx::TelemetryReader reader(objects, "Local\\Telemetry");
  tolvek::Guarded<tolvek::vx::TickStamp> stamp;
  vxf::FeedStats feed;
  std::int32_t tick = 3;
  // Byte offset of buffer 0's tick count: the header's variable-buffer field plus the tick-count
  // field within it.
  const std::uint64_t descriptor =
      vxf::irsdk_header_field::kVarBuf + vxf::irsdk_header_field::kVarBufTickCount;
  for (auto _ : state) {
    // The simulator's next tick lands in buffer 0.
    std::memcpy(objects.memory().data() + descriptor, &++tick, sizeof tick);
    // The tick number doubles as the read's time in milliseconds.
    benchmark::DoNotOptimize(reader.read(static_cast<double>(tick), feed, &stamp));
  }
}
BENCHMARK(BM_ReadTurnWithNewTick);

void BM_ReadTurnOnSystemMemory(benchmark::State& state) {
  // Argument 0 times reads that find no new tick; argument 1 publishes buffer 0 before each read,
  // so publishing is timed along with the copy.
  const bool new_tick = state.range(0) != 0;
  tolvek::PosixSharedObjects objects;
  // The process id in the names keeps two runs of the bench from opening the same shared objects.
  const std::string suffix = std::to_string(::getpid());
  const tolvek::vx::IrsdkNames names{"Local\\TolvekReadBenchMemory-" + suffix,
                                     "Local\\TolvekReadBenchEvent-" + suffix};
  vxtest::TelemetryImage image = vxtest::make_engine_image({.buf_len = 4096});
  auto simulator = vxtest::SimulatorStandIn::start(objects, names, image.memory());
  if (!simulator) {
    state.SkipWithError("the simulator stand-in cannot start");
    return;
  }
  tolvek::vx::TelemetryReader reader(objects, names.memory);
  tolvek::Guarded<tolvek::vx::TickStamp> stamp;
  vxf::FeedStats feed;
  (void)reader.read(0.0, feed, &stamp);
  double now = 1.0;
  for (auto _ : state) {
    if (new_tick) simulator->publish(image.buffer(0));
    benchmark::DoNotOptimize(reader.read(now, feed, &stamp));
    now += 1.0;
  }
}
BENCHMARK(BM_ReadTurnOnSystemMemory)->ArgName("new_tick")->Arg(0)->Arg(1);

}  // namespace
