// The three detectors over real recordings, and their per-tick and per-step
// paths under the allocation counter.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "car_effects/car_effects.hpp"
#include "cues/cues.hpp"
#include "irsdk/irsdk.hpp"
#include "lapstats/lap_stats.hpp"
#include "support/alloc/alloc_counter.hpp"
#include "support/engine/scenario.hpp"
#include "support/telemetry/recording.hpp"
#include "texture/texture.hpp"

namespace {

// One render step is 1000/360 ≈ 2.78 ms, so the six steps that tick renders per snapshot (k =
// 0..5) span 6 × 2.78 = 16.67 ms, one 60 Hz record.
constexpr double kStepMs = 1000.0 / 360.0;

// Eight corners spread over a lap, every cue kind on.
vxf::CueTrack spread_cues(double length_m) {
  // On the 2000 m lap used below, corner i starts at 250·i and its zone is 200 m long. Corner 3,
  // for example, runs 750..950 with its braking point at 770, apex at 810 and gas point at 830.
  std::vector<vxf::Corner> corners;
  for (int i = 0; i < 8; ++i) {
    const double from = length_m * i / 8.0;
    vxf::Corner c;
    c.id = i;
    c.from_m = from;
    c.to_m = from + length_m / 10.0;
    c.brake_m = from + 20.0;
    c.min_m = from + 60.0;
    c.gas_m = from + 80.0;
    c.min_mps = 15.0;
    corners.push_back(c);
  }
  return vxf::load_cues(length_m, 1.0, 0x010101, corners);
}

// Everything the detectors keep for one car, driven the way the engine does.
struct Detectors {
  // The texture state is built here, when Detectors is constructed, which the replay test does
  // before its allocation counter exists. Its one allocation therefore stays out of the
  // zero-allocation check.
  vxf::TextureState textures = vxf::new_texture_state();
  vxf::TextureSettings texture_settings{1.0, 1.0, 1.0, 1.0, 1.0, 1.0, vxf::FeelPreset::kStrong};
  vxf::CarEffectState car{};
  vxf::CarEffectSettings car_settings{7000.0, 1.0, 1.0, 1.0, 1.0, 1.0};
  vxf::CueTrack cues = spread_cues(2000.0);
  vxf::CueRunner runner;
  vxf::LapStats lap;
  // Collects the result of every run_cues call with OR, so a bit stays set once its cue has fired
  // on any tick.
  std::uint32_t cue_bits = 0;
  // Starts true and is only ever ANDed, so one bad output on any tick or step leaves it false for
  // the rest of the run.
  bool all_finite = true;

  // The three detectors all write to the same lap stats and must update their state from the
  // snapshot before the renderers read it. That is why all detection comes before the six render
  // steps.
  void tick(const vxf::TelemetrySnapshot& s, double t, vxf::OutputMode mode) {
    vxf::detect_textures(textures, s, t, lap);
    cue_bits |= vxf::run_cues(runner, cues, s, lap);
    vxf::detect_car_effects(car, s, t, car_settings, 0.075, 0.8, lap);
    for (int k = 0; k < 6; ++k) {
      const double ts = t + k * kStepMs;
      const double texture = vxf::render_textures(textures, ts, texture_settings, mode, 0.01, 0.075);
      const double effects = vxf::render_car_effects(car, ts, car_settings, 0.5, 0.075, 0.8);
      // Texture output must stay strictly inside ±1. Effects may reach 0.13/0.8 = 0.1625, where
      // 0.8 is the value also passed to the effect detector and renderer; the 1e-12 allows for
      // rounding.
      all_finite = all_finite && std::isfinite(texture) && std::isfinite(effects) &&
                   std::abs(texture) < 1.0 && std::abs(effects) <= 0.13 / 0.8 + 1e-12;
    }
    // Checks the texture state itself after every tick, so a non-finite internal value fails the
    // run even when the rendered outputs stay in range.
    all_finite = all_finite && std::isfinite(textures.roughness) && std::isfinite(textures.beta) &&
                 std::isfinite(textures.grip_signal) && std::isfinite(textures.reserve_intensity);
  }
};

struct ReplayCase {
  const char* file;
  std::uint32_t min_shifts;  // the Formula Vee's downshifts sit 21 ticks in neutral: not shifts
  // Fewest gears among 1..10 for which gear_ratio_known must report a ratio by the end of the
  // recording.
  int min_known_ratios;
  // Whether the recording must end with at least one brake, gas or reward cue judged good or
  // missed.
  bool cues_judged;
};

class DetectorReplay : public ::testing::TestWithParam<ReplayCase> {};

TEST_P(DetectorReplay, RealDrivingGivesFiniteOutputsAndSensibleCounts) {
  const ReplayCase c = GetParam();
  const std::optional<vxtest::Recording> rec = vxtest::Recording::load(vxtest::telemetry_path(c.file));
  ASSERT_TRUE(rec.has_value()) << c.file;
  const vxf::IrsdkVars vars =
      vxf::resolve_vars(rec->var_headers(), static_cast<std::uint64_t>(rec->header().num_vars));
  Detectors d;
  const std::uint64_t records = rec->disk_record_count();
  // More than 300 records is at least five seconds at the 60 records per second that this test's
  // time base assumes.
  ASSERT_GT(records, 300U);
  // Constructed after the recording, the variable table and the Detectors, so it counts only
  // allocations made inside the replay loop.
  const vxtest::AllocationCounter allocations;
  for (std::uint64_t i = 0; i < records; ++i) {
    const vxf::TelemetrySnapshot s = vxf::read_snapshot(
        vars, rec->disk_record(i), static_cast<std::uint32_t>(i + 1), rec->header().tick_rate);
    // The output mode changes every 600 records and cycles through three modes. Records 0..599 use
    // mode 0, 600..1199 mode 1, 1200..1799 mode 2, and record 1800 starts again at mode 0.
    const auto mode = static_cast<vxf::OutputMode>(i / 600 % 3);
    // Record i is placed at i·1000/60 ms, so record 60 falls at 1000 ms.
    d.tick(s, static_cast<double>(i) * 1000.0 / 60.0, mode);
  }
  EXPECT_EQ(allocations.count(), 0U);
  EXPECT_TRUE(d.all_finite);
  // For example, 3600 records give 60 s, which allows at most 120 shifts, 301 bumps, and 60 s of
  // kerb plus off-track time.
  const double seconds = static_cast<double>(records) / 60.0;
  const vxf::LapStats& lap = d.lap;
  EXPECT_GE(lap.shifts, c.min_shifts);
  EXPECT_LE(lap.shifts, static_cast<std::uint32_t>(seconds * 2.0));  // no shift storm
  EXPECT_LE(lap.kerb_s + lap.off_s, seconds);
  EXPECT_LE(lap.grip_s, seconds);
  // Only the sum is bounded, so the rear slide and the reserve together may each fill the whole
  // run.
  EXPECT_LE(lap.rear_s + lap.reserve_s, 2.0 * seconds);
  EXPECT_LE(lap.bumps, static_cast<std::uint32_t>(seconds * 5.0 + 1.0));
  // The cue set has eight corners, so at most eight repeat records can exist.
  EXPECT_LE(d.runner.repeat_count, 8U);
  std::uint32_t judged = 0;
  for (std::size_t k = 0; k < 3; ++k) {
    judged += lap.cues_good[k] + lap.cues_missed[k];
    // Indices 0, 1 and 2 are the brake, gas and reward cues. A played cue has always been judged,
    // so plays never exceed good plus missed.
    EXPECT_LE(lap.cues_played[k], lap.cues_good[k] + lap.cues_missed[k]);
  }
  EXPECT_EQ(judged > 0, c.cues_judged);
  int known = 0;
  for (std::int32_t g = 1; g <= 10; ++g) {
    const vxf::KnownRatio ratio = vxf::gear_ratio_known(d.car, g);
    known += ratio.known ? 1 : 0;
    if (ratio.known) {  // rpm per m/s of a real gearbox
      EXPECT_GT(ratio.ratio, 50.0);
      EXPECT_LT(ratio.ratio, 2000.0);
    }
  }
  EXPECT_GE(known, c.min_known_ratios);
}

INSTANTIATE_TEST_SUITE_P(Recordings, DetectorReplay,
                         ::testing::Values(ReplayCase{"formulavee-tsukuba-disk.ibt", 6, 2, true},
                                           ReplayCase{"w13-redbullring-disk.ibt", 0, 0, true}));

// Every number of a tick set to one hostile value, between ordinary ticks:
// the detectors' state must stay usable and their outputs finite.
TEST(HostileValues, NeitherPoisonTheStateNorEscapeTheRenderers) {
  const double inf = std::numeric_limits<double>::infinity();
  for (const double bad : {1e30, -1e30, inf, -inf, std::nan(""), 0.0}) {
    Detectors d;
    for (int i = 0; i < 400; ++i) {
      vxf::TelemetrySnapshot s = vxtest::sliding(3.0 + (i % 7), 0.1 * (i % 3), 0.6);
      s.lap_dist_pct = vxtest::f32((i % 100) / 100.0);
      s.surface = vxtest::i32(i % 30);
      s.gear = vxtest::i32(1 + i / 50 % 4);
      s.rpm = vxtest::f32(5000.0 + 10.0 * (i % 40));
      s.shock_defl = vxf::ShockDeflections{1, 0.01F * (i % 5), 0.02F, 0.03F, 0.04F};
      // Only ticks 1, 4, 7, … carry the hostile value, so each one sits between two ordinary ticks
      // and the following ticks show whether the state recovered.
      if (i % 3 == 1) {
        const vxf::OptionalF32 hostile = vxtest::f32(bad);
        for (vxf::OptionalF32* member :
             {&s.lap_dist_pct, &s.speed, &s.rpm, &s.throttle, &s.brake, &s.yaw_rate, &s.lat_accel,
              &s.wheel_angle, &s.velocity_x, &s.velocity_y, &s.long_accel, &s.vert_accel, &s.clutch}) {
          *member = hostile;
        }
        // With six shock samples declared, all six filled slots are read rather than an empty
        // list.
        s.shock_vel_count = 6;
        s.lf_shock_vel_samples.fill(static_cast<float>(bad));
        s.shock_defl.lf = static_cast<float>(bad);
        s.tick_rate = bad;
      }
      d.tick(s, i * vxtest::kTickMs, static_cast<vxf::OutputMode>(i % 3));
    }
    EXPECT_TRUE(d.all_finite) << bad;
    EXPECT_TRUE(std::isfinite(d.textures.slow_yaw) && std::isfinite(d.textures.fast_excess)) << bad;
    // A single non-finite term makes the whole sum non-finite, so one check covers all six timers.
    EXPECT_TRUE(std::isfinite(d.lap.kerb_s + d.lap.rear_s + d.lap.reserve_s + d.lap.lock_s + d.lap.spin_s +
                              d.lap.limiter_s))
        << bad;
  }
}

// The counter starts before new_texture_state, so exactly one allocation is expected. Dropping the
// state must null its buffers.
TEST(TextureStateLifecycle, MakingItIsTheOnlyAllocation) {
  const vxtest::AllocationCounter allocations;
  vxf::TextureState state = vxf::new_texture_state();
  EXPECT_EQ(allocations.count(), 1U);
  vxf::drop_texture_state(state);
  EXPECT_EQ(state.buffers, nullptr);
}

}  // namespace
