// The per-tick path of the telemetry reading and statistics: it must not
// allocate, and out-of-range values must pass through it without harm.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <vector>

#include "irsdk/irsdk.hpp"
#include "lapstats/lapstats.hpp"
#include "stats/stats.hpp"
#include "support/alloc/alloc_counter.hpp"
#include "support/telemetry/engine_image.hpp"
#include "support/telemetry/recording.hpp"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Everything the force loop keeps for these steps.
struct TickState {
  // The trend is updated only on ticks that report a max force.
  vxf::TrendFilter trend;
  vxf::FeedStats feed;
  vxf::LapStats this_lap;
  std::optional<vxf::LapStats> last_lap;
  std::optional<vxf::LapCandidate> candidate;
};

// Runs the tick-path steps in the force loop's order: read the snapshot, take the torque ratio,
// update the trend and the feed statistics, and track the lap. It then accounts six output steps
// of a fixed OutputStep built from the ratio, 0 when the ratio is absent.
void run_tick(TickState& st, const vxf::IrsdkVars& vars, vxf::ByteView buffer, std::uint32_t tick,
              double now) {
  const vxf::TelemetrySnapshot s = vxf::read_snapshot(vars, buffer, tick, 60);
  const std::optional<double> ratio = vxf::torque_ratio(s);
  if (s.max_force_nm.present != 0) {
    vxf::update_trend(st.trend, s, now, static_cast<double>(s.max_force_nm.value));
  }
  vxf::record_feed_stats(st.feed, s, now, now - 2.0);
  vxf::track_lap_change(st.this_lap, st.last_lap, st.candidate,
                        s.lap.present != 0 ? std::optional(s.lap.value) : std::nullopt);
  vxf::OutputStep out;
  out.input = ratio.value_or(0.0);
  out.y = out.input;
  out.level = out.input;
  out.threshold = 0.9;
  out.cap = 1.0;
  out.max_force_nm = static_cast<double>(s.max_force_nm.value);
  out.tick_period_ms = st.trend.period_ms;
  out.lap_bin = vxf::lap_position_bin(s.lap_dist_pct.value);
  // Six steps per tick match the six output sub-steps of a tick.
  for (int k = 0; k < 6; ++k) {
    vxf::account_output_step(st.this_lap, out);
  }
}

// A plain operator new must be seen, or a count of zero in the next test would prove nothing.
TEST(TickPath, CounterSeesAllocations) {
  vxtest::AllocationCounter counter;
  void* p = ::operator new(16);
  ::operator delete(p);
  EXPECT_EQ(counter.count(), 1U);
}

// The recording's load sits outside the counter. Header parsing, variable resolution and every
// disk record run inside it, one record per tick at 16.7 ms.
TEST(TickPath, AllocatesNothing) {
  const std::optional<vxtest::Recording> rec =
      vxtest::Recording::load(vxtest::telemetry_path("formulavee-tsukuba-disk.ibt"));
  ASSERT_TRUE(rec.has_value());
  TickState st;
  std::uint64_t allocations = 0;
  {
    vxtest::AllocationCounter counter;
    const std::optional<vxf::IrsdkHeader> header = vxf::read_irsdk_header(rec->bytes());
    const vxf::IrsdkVars vars =
        vxf::resolve_vars(rec->var_headers(), static_cast<std::uint64_t>(header->num_vars));
    (void)vxf::newest_buffer(*header);
    for (std::uint64_t i = 0; i < rec->disk_record_count(); ++i) {
      run_tick(st, vars, rec->disk_record(i), static_cast<std::uint32_t>(i), static_cast<double>(i) * 16.7);
    }
    allocations = counter.count();
  }
  EXPECT_EQ(allocations, 0U);
  // One feed tick per record. A last lap shows that the recording crossed at least one lap change
  // on this path.
  EXPECT_EQ(st.feed.ticks, rec->disk_record_count());
  EXPECT_TRUE(st.last_lap.has_value());
}

TEST(TickPath, OutOfRangeValuesPassThroughSafely) {
  // The values lie beyond float range, are NaN or infinite, or lie beyond the 32-bit integer
  // range, as with 4e9.
  const std::vector<double> hostile = {1e30, -1e30, kNaN, kInf, -kInf, 1e300, -1e300, 4e9, -4e9};
  for (const double v : hostile) {
    SCOPED_TRACE(v);
    vxtest::TelemetryImage image = vxtest::make_engine_image({.buf_len = 512, .num_buf = 2});
    for (const vxf::IrsdkVarSlot& slot : vxf::kIrsdkVarSlots) {
      // Every variable gets the value at every sub-sample index up to kMaxSubSamples.
      for (std::uint64_t k = 0; k < vxf::kMaxSubSamples; ++k) {
        image.set_value(slot.name, v, k);
      }
    }
    const std::vector<std::uint8_t> block = image.var_header_block();
    const vxf::IrsdkVars vars = vxf::resolve_vars(block, image.num_vars());
    TickState st;
    for (std::uint32_t t = 0; t < 8; ++t) {
      // Eight ticks alternate between the two buffers, 16 ms apart.
      run_tick(st, vars, image.buffer(t % 2), t, t * 16.0);
    }
    // A huge strength still gives a usable ratio when the torque is finite.
    const vxf::TelemetrySnapshot s = vxf::read_snapshot(vars, image.buffer(0), 1, 60);
    // The gear and all six torque sub-samples are still read as present, so such values go through
    // as read.
    EXPECT_EQ(s.gear.present, 1U);
    EXPECT_EQ(s.torque_count, 6U);
    EXPECT_EQ(st.feed.ticks, 8U);
    // 8 ticks × 6 steps = 48. A hostile lap value may close a lap, so the steps are summed over
    // this lap and last lap.
    EXPECT_EQ(st.this_lap.steps + (st.last_lap ? st.last_lap->steps : 0U), 48U);
    // Every trend sample must stay finite, and the trend's last value must not be NaN.
    for (const double r : st.trend.samples) {
      EXPECT_TRUE(std::isfinite(r));
    }
    EXPECT_FALSE(std::isnan(st.trend.last));
  }
}

TEST(TickPath, BrokenHeadersNeverReadOutsideTheBuffer) {
  // Each entry gives a name, a type code, a byte offset and a count, as the messages below bear
  // out. For example, SteeringWheelTorque at 1020 with 8 bytes ends at 1028, past the 1024-byte
  // buffer.
  const std::vector<vxtest::VarHeaderFields> broken = {
      {"SteeringWheelTorque_ST", 4, 2147483647, 6},
      {"SteeringWheelTorque", 5, 1020, 1},
      {"Speed", 4, 1021, 1},
      {"Lap", 2, 1022, 10},
      {"Gear", 9, 0, 1},
      {"RPM", -2147483647 - 1, 0, 1},
      {"LatAccel_ST", 4, 0, 2147483647},
      {"LongAccel_ST", 5, 2147483000, 2147483647},
      {"IsOnTrack", 1, 1023, 1},
      {"Throttle", 0, 1024, 1},
  };
  // One buffer of 1024 bytes. Each variable's end is checked against it, including offsets and
  // counts near the 32-bit limit and unknown or negative type codes.
  vxtest::TelemetryImage image({.buf_len = 1024, .num_buf = 1});
  for (const vxtest::VarHeaderFields& fields : broken) {
    image.add_raw_var(fields);
  }
  const std::vector<std::uint8_t> block = image.var_header_block();
  const vxf::IrsdkVars vars = vxf::resolve_vars(block, image.num_vars());
  const vxf::TelemetrySnapshot s = vxf::read_snapshot(vars, image.buffer(0), 1, 60);
  EXPECT_EQ(s.torque_count, 0U);
  EXPECT_EQ(s.wheel_torque.present, 0U) << "a double ending 4 bytes past the end";
  EXPECT_EQ(s.speed.present, 0U);
  EXPECT_EQ(s.lap.present, 0U);
  EXPECT_EQ(s.gear.present, 0U);
  EXPECT_EQ(s.rpm.present, 0U);
  EXPECT_EQ(s.accel_count, 0U) << "LongAccel_ST lies beyond the buffer";
  // No sub-sample is read, so the sample array keeps its zero.
  EXPECT_EQ(s.lat_accel_samples[5], 0.0F);
  // IsOnTrack ends exactly at byte 1024, so it is read and gives false, not missing.
  EXPECT_EQ(s.on_track, vxf::kBoolFalse) << "one byte ending exactly at the end";
  EXPECT_EQ(s.throttle.present, 0U);
}

}  // namespace
