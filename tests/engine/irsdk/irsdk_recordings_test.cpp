// Reads the simulator's own recordings end to end.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "irsdk/irsdk.hpp"
#include "lapstats/lapstats.hpp"
#include "stats/stats.hpp"
#include "support/telemetry/recording.hpp"

namespace {

using vxtest::Recording;

// Walks every slot in kIrsdkVarSlots and reads its member through the slot's member pointer. It
// collects the name of each variable the resolved header did not provide. Using a set lets tests
// compare against an expected list regardless of order.
std::set<std::string> missing_vars(const vxf::IrsdkVars& vars) {
  std::set<std::string> missing;
  for (const vxf::IrsdkVarSlot& slot : vxf::kIrsdkVarSlots) {
    if ((vars.*slot.member).missing()) {
      missing.emplace(slot.name);
    }
  }
  return missing;
}

// Expected facts for one disk recording: its record count, the var count in its header, and the
// exact names that fail to resolve.
struct DiskCase {
  std::string file;
  std::uint64_t records;
  std::uint64_t num_vars;
  std::set<std::string> missing;
};

// A function-local static, so the table is built once on first use and then shared by every call.
const std::vector<DiskCase>& disk_cases() {
  static const std::vector<DiskCase> cases = {
      {"w13-redbullring-disk.ibt",
       390,
       276,
       {"SteeringFFBEnabled", "IsInGarage", "IsReplayPlaying", "LFshockVel_ST", "RFshockVel_ST",
        "LatAccel_ST", "LongAccel_ST", "LFshockDefl", "RFshockDefl", "LRshockDefl", "RRshockDefl"}},
      {"formulavee-tsukuba-disk.ibt",
       3429,
       270,
       {"SteeringFFBEnabled", "IsInGarage", "IsReplayPlaying", "LFshockVel_ST", "RFshockVel_ST",
        "LatAccel_ST", "LongAccel_ST"}},
  };
  return cases;
}

// For each disk file, checks the header var count, the missing names and the record count. It then
// decodes every record and passes it through the feed statistics.
TEST(Recordings, DiskFilesReadEndToEnd) {
  for (const DiskCase& c : disk_cases()) {
    SCOPED_TRACE(c.file);
    const std::optional<Recording> rec = Recording::load(vxtest::telemetry_path(c.file));
    ASSERT_TRUE(rec.has_value());
    ASSERT_EQ(static_cast<std::uint64_t>(rec->header().num_vars), c.num_vars);
    const vxf::IrsdkVars vars = vxf::resolve_vars(rec->var_headers(), c.num_vars);
    EXPECT_EQ(missing_vars(vars), c.missing);
    ASSERT_EQ(rec->disk_record_count(), c.records);

    vxf::FeedStats feed;
    for (std::uint64_t i = 0; i < rec->disk_record_count(); ++i) {
      const vxf::TelemetrySnapshot s = vxf::read_snapshot(
          vars, rec->disk_record(i), static_cast<std::uint32_t>(i), rec->header().tick_rate);
      ASSERT_EQ(s.torque_count, 6U) << i;
      ASSERT_EQ(s.wheel_torque.present, 1U) << i;
      // The single torque value is the newest of the tick's sub-samples.
      ASSERT_EQ(s.torque_samples[5], s.wheel_torque.value) << i;
      // These match the missing lists above. Absent booleans read kBoolMissing, and the absent _ST
      // variables leave the shock velocity and acceleration counts at 0.
      ASSERT_EQ(s.ffb_enabled, vxf::kBoolMissing);
      ASSERT_EQ(s.in_garage, vxf::kBoolMissing);
      ASSERT_NE(s.on_track, vxf::kBoolMissing);
      ASSERT_EQ(s.shock_vel_count, 0U);
      ASSERT_EQ(s.accel_count, 0U);
      ASSERT_EQ(s.lap.present, 1U);
      ASSERT_EQ(s.tick_rate, 60.0);
      // Times are i × 16.666 ms, close to the 60 Hz tick spacing. The checks below need every
      // record compared and matched, with none missed.
      vxf::record_feed_stats(feed, s, static_cast<double>(i) * 16.666, std::nullopt);
    }
    EXPECT_EQ(feed.ticks, c.records);
    EXPECT_EQ(feed.compared, c.records);
    EXPECT_EQ(feed.matches, c.records);
    EXPECT_EQ(feed.missed, 0U);
  }
}

TEST(Recordings, RedBullRingStartsWithATorqueSpike) {
  const std::optional<Recording> rec = Recording::load(vxtest::telemetry_path("w13-redbullring-disk.ibt"));
  ASSERT_TRUE(rec.has_value());
  const vxf::IrsdkVars vars = vxf::resolve_vars(rec->var_headers(), 276);
  // Scans all sub-samples of the first ten records. The peak must pass 230 N·m even though the
  // first record's max force is about 11.17 N·m, and torque_ratio must still give a finite value
  // for that record.
  float peak = 0.0F;
  vxf::TelemetrySnapshot first;
  for (std::uint64_t i = 0; i < 10; ++i) {
    const vxf::TelemetrySnapshot s = vxf::read_snapshot(vars, rec->disk_record(i), 0, 60);
    if (i == 0) {
      first = s;
    }
    for (std::uint64_t k = 0; k < s.torque_count; ++k) {
      peak = std::fmax(peak, std::fabs(s.torque_samples[k]));
    }
  }
  EXPECT_GT(peak, 230.0F);
  ASSERT_EQ(first.max_force_nm.present, 1U);
  EXPECT_NEAR(first.max_force_nm.value, 11.17F, 0.01F);
  const std::optional<double> ratio = vxf::torque_ratio(first);
  ASSERT_TRUE(ratio.has_value());
  EXPECT_TRUE(std::isfinite(*ratio));
  // This file lacks all four shock deflection variables, so the snapshot marks shock_defl absent.
  EXPECT_EQ(first.shock_defl.present, 0U);
}

TEST(Recordings, FormulaVeeLapsChangeOnTheLapRule) {
  const std::optional<Recording> rec = Recording::load(vxtest::telemetry_path("formulavee-tsukuba-disk.ibt"));
  ASSERT_TRUE(rec.has_value());
  const vxf::IrsdkVars vars = vxf::resolve_vars(rec->var_headers(), 270);

  vxf::LapStats this_lap;
  std::optional<vxf::LapStats> last_lap;
  std::optional<vxf::LapCandidate> candidate;
  std::set<std::int32_t> laps_seen;
  std::uint64_t changes = 0;
  // Each record counts a lap change when track_lap_change reports one. Each record is then
  // accounted six times, as six output steps at the 60 Hz tick period, with output equal to input
  // and threshold and cap at 1.
  for (std::uint64_t i = 0; i < rec->disk_record_count(); ++i) {
    const vxf::TelemetrySnapshot s = vxf::read_snapshot(vars, rec->disk_record(i), 0, 60);
    ASSERT_EQ(s.shock_defl.present, 1U);
    ASSERT_EQ(s.max_force_nm.present, 1U);
    ASSERT_NEAR(s.max_force_nm.value, 28.3F, 0.05F);
    laps_seen.insert(s.lap.value);
    const std::optional<std::int32_t> lap = s.lap.present != 0 ? std::optional(s.lap.value) : std::nullopt;
    changes += vxf::track_lap_change(this_lap, last_lap, candidate, lap) ? 1 : 0;
    // Every record's lap distance must map to a lap bin, or the output steps would carry no
    // position.
    const std::optional<std::uint64_t> bin = vxf::lap_position_bin(s.lap_dist_pct.value);
    ASSERT_TRUE(bin.has_value()) << i;
    for (int step = 0; step < 6; ++step) {
      vxf::OutputStep out;
      out.input = *vxf::torque_ratio(s);
      out.max_force_nm = s.max_force_nm.value;
      out.y = out.input;
      out.level = out.input;
      out.threshold = 1.0;
      out.cap = 1.0;
      out.tick_period_ms = 1000.0 / 60.0;
      out.lap_bin = bin;
      vxf::account_output_step(this_lap, out);
    }
  }
  // The first lap number is taken at once, every later one after three ticks.
  EXPECT_EQ(changes, laps_seen.size());
  ASSERT_TRUE(last_lap.has_value());
  // The finished lap must be the one just before the current lap, and it must hold accounted
  // samples and a peak above 1 N·m.
  EXPECT_EQ(last_lap->lap + 1, this_lap.lap);
  EXPECT_GT(last_lap->samples, 0U);
  EXPECT_GT(last_lap->iracing_peak_nm, 1.0);
}

TEST(Recordings, LiveDumpNewestBufferByTickCount) {
  const std::optional<Recording> rec = Recording::load(vxtest::telemetry_path("w13-monza-live-memory.bin"));
  ASSERT_TRUE(rec.has_value());
  const vxf::IrsdkHeader& header = rec->header();
  EXPECT_TRUE(vxf::irsdk_connected(header));
  // The live dump uses three buffers. newest_buffer picks slot 1, whose tick count 2005 is the
  // highest.
  EXPECT_EQ(vxf::irsdk_buffers_used(header), 3U);
  const std::optional<std::uint64_t> newest = vxf::newest_buffer(header);
  ASSERT_EQ(newest, 1U);
  EXPECT_EQ(header.var_buf[1].tick_count, 2005);

  const vxf::IrsdkVars vars = vxf::resolve_vars(rec->var_headers(), 323);
  EXPECT_EQ(missing_vars(vars),
            (std::set<std::string>{"SteeringFFBEnabled", "LFshockVel_ST", "RFshockVel_ST", "LFshockDefl",
                                   "RFshockDefl", "LRshockDefl", "RRshockDefl"}));
  EXPECT_EQ(vars.steering_wheel_torque.count, 6U);

  // Each buffer is exactly buf_len bytes and is decoded with its own tick count. In every buffer
  // the car reads as stationary and the shock variables are absent.
  for (std::uint64_t b = 0; b < 3; ++b) {
    const vxf::ByteView buffer = rec->live_buffer(b);
    ASSERT_EQ(buffer.size(), static_cast<std::uint64_t>(header.buf_len));
    const auto tick = static_cast<std::uint32_t>(header.var_buf[b].tick_count);
    const vxf::TelemetrySnapshot s = vxf::read_snapshot(vars, buffer, tick, header.tick_rate);
    EXPECT_EQ(s.tick_count, tick);
    EXPECT_EQ(s.torque_count, 6U);
    EXPECT_EQ(s.torque_samples[5], s.wheel_torque.value);
    EXPECT_EQ(s.accel_count, 6U);
    EXPECT_EQ(s.shock_vel_count, 0U);
    EXPECT_EQ(s.shock_defl.present, 0U);
    EXPECT_NE(s.in_garage, vxf::kBoolMissing);
    EXPECT_NE(s.replay, vxf::kBoolMissing);
    EXPECT_EQ(s.ffb_enabled, vxf::kBoolMissing);
    EXPECT_LT(std::fabs(s.speed.value), 0.5F) << "car stationary";
  }
}

// The whole feed of each file, as the replay tests get it: a disk file's
// records from tick 1, a live dump's buffers by tick count whatever their slots.
TEST(Recordings, ReadTicksTellsDiskFilesFromLiveDumpsByTheBufferCount) {
  // first_ticks are the expected tick counts of the first ticks in order. For the live dump they
  // are 2003, 2004, 2005, sorted by tick count rather than by slot.
  const struct {
    std::string file;
    bool disk;
    std::vector<std::uint32_t> first_ticks;
    std::uint64_t count;
  } cases[] = {
      {"w13-redbullring-disk.ibt", true, {1, 2, 3}, 390},
      {"formulavee-tsukuba-disk.ibt", true, {1, 2, 3}, 3429},
      {"w13-monza-live-memory.bin", false, {2003, 2004, 2005}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::optional<Recording> rec = Recording::load(vxtest::telemetry_path(c.file));
    ASSERT_TRUE(rec.has_value());
    EXPECT_EQ(rec->is_disk_file(), c.disk);
    const std::vector<vxf::TelemetrySnapshot> ticks = vxtest::read_ticks(*rec);
    ASSERT_EQ(ticks.size(), c.count);
    for (std::size_t i = 0; i < c.first_ticks.size(); ++i) {
      EXPECT_EQ(ticks[i].tick_count, c.first_ticks[i]) << i;
    }
    // Every tick is a whole, aligned record: the torque reads like the simulator wrote it.
    for (const vxf::TelemetrySnapshot& s : ticks) {
      // A record read from a misaligned offset would fail these checks. Each tick needs six torque
      // sub-samples, the last equal to the single torque value, and a present, finite max force.
      ASSERT_EQ(s.torque_count, 6U) << s.tick_count;
      ASSERT_EQ(s.torque_samples[5], s.wheel_torque.value) << s.tick_count;
      ASSERT_EQ(s.max_force_nm.present, 1U) << s.tick_count;
      ASSERT_TRUE(std::isfinite(s.max_force_nm.value)) << s.tick_count;
    }
  }
}

}  // namespace
