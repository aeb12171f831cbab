// The simulator's shared memory: the input is the whole memory image, read
// by the force loop's own telemetry reader through shared objects that serve
// the image as the mapped view. Besides reading nothing outside the view,
// the reader keeps its word: a tick is read once, a buffer rewritten during
// its copy is dropped, and the next tick is read again whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "irsdk/irsdk.hpp"
#include "stats/feed_stats.hpp"
#include "support/simulator/image_objects.hpp"
#include "vx_force/iracing/telemetry_reader.hpp"

namespace {

namespace h = vxf::irsdk_header_field;
using tolvek::vx::ReadOutcome;
using tolvek::vx::TelemetryReader;

void require(bool condition) {
  if (!condition) std::abort();
}

void check_snapshot(const vxf::TelemetrySnapshot& s) {
  require(s.torque_count <= vxf::kMaxSubSamples);
  require(s.shock_vel_count <= vxf::kMaxSubSamples);
  require(s.accel_count <= vxf::kMaxSubSamples);
  for (const vxf::OptionalBool b : {s.ffb_enabled, s.on_track, s.in_garage, s.replay, s.abs_active}) {
    require(b <= vxf::kBoolMissing);
  }
}

// Where the tick count of buffer `index` is kept in the header.
std::uint64_t tick_at(std::uint64_t index) {
  return h::kVarBuf + index * vxf::kIrsdkVarBufSize + h::kVarBufTickCount;
}

std::int32_t tick_in(const std::vector<std::uint8_t>& memory, std::uint64_t index) {
  return vxf::read_i32_le(memory, tick_at(index)).value();
}

void put_tick(std::vector<std::uint8_t>& memory, std::uint64_t index, std::int32_t tick) {
  std::memcpy(memory.data() + tick_at(index), &tick, sizeof tick);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vxtest::ImageObjects objects;
  objects.set_memory(std::vector<std::uint8_t>(data, data + size));
  TelemetryReader reader(objects, "Local\\Telemetry");
  vxf::FeedStats feed;

  const ReadOutcome first = reader.read(0.0, feed, nullptr);
  require(first != ReadOutcome::kNotMapped && first != ReadOutcome::kTorn);
  require(reader.snapshot().has_value() == (first == ReadOutcome::kNewTick));
  // Nothing changed: the same tick is not read twice, and a refusal stands.
  const ReadOutcome second = reader.read(1.0, feed, nullptr);
  require(second == (first == ReadOutcome::kNewTick ? ReadOutcome::kAlreadyRead : first));
  if (first != ReadOutcome::kNewTick) return 0;

  check_snapshot(*reader.snapshot());
  require(feed.ticks == 1);
  const auto header = vxf::read_irsdk_header(objects.memory());
  const std::uint64_t newest = vxf::newest_buffer(*header).value();
  const std::int32_t tick = tick_in(objects.memory(), newest);
  require(reader.snapshot()->tick_count == static_cast<std::uint32_t>(tick));
  if (tick > std::numeric_limits<std::int32_t>::max() - 2) return 0;

  // The simulator moves the buffer on to the next tick while it is copied
  // (the second copy of a read is the buffer's: the header comes first).
  put_tick(objects.memory(), newest, tick + 1);
  int copies = 0;
  objects.on_copy([&](std::uint64_t, std::uint64_t) {
    if (++copies == 2) put_tick(objects.memory(), newest, tick + 2);
  });
  require(reader.read(2.0, feed, nullptr) == ReadOutcome::kTorn);
  require(reader.snapshot()->tick_count == static_cast<std::uint32_t>(tick));
  objects.on_copy(nullptr);

  tolvek::Guarded<tolvek::vx::TickStamp> stamp(tolvek::vx::TickStamp{true, tick + 2, 2.5});
  require(reader.read(3.0, feed, &stamp) == ReadOutcome::kNewTick);
  require(reader.snapshot()->tick_count == static_cast<std::uint32_t>(tick + 2));
  check_snapshot(*reader.snapshot());
  require(feed.ticks == 2);

  // Closed and opened again after the reopen interval, the same tick is read
  // afresh.
  reader.close();
  require(!reader.snapshot());
  require(reader.read(TelemetryReader::kReopenIntervalMs, feed, nullptr) == ReadOutcome::kNewTick);
  require(reader.snapshot()->tick_count == static_cast<std::uint32_t>(tick + 2));
  require(objects.opens() == 2);
  return 0;
}
