// Road textures: detection on scripted driving, and what the renderer plays.
#include "texture/texture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/engine/scenario.hpp"

namespace {

using vxtest::f32;
using vxtest::i32;
using vxtest::kTickMs;
using vxtest::TickClock;

// One rendered sample every kStepMs gives 360 samples per second, so render_kerb's 360 steps cover
// exactly one second of output.
constexpr double kStepMs = 1000.0 / 360.0;

// Default-constructed TextureSettings are the silent case in Render.PresetOffIsSilent, so every
// test that expects sound sets a preset explicitly.
vxf::TextureSettings normal_preset() {
  vxf::TextureSettings settings;
  settings.preset = vxf::FeelPreset::kNormal;
  return settings;
}

// Front shock velocities that shake far more than a smooth road does.
void rough_front(vxf::TelemetrySnapshot& s) {
  // Alternating 0 and 0.3 on the left, with the sign flipped on the right, and shock_vel_count set
  // to 6 so all six slots count as filled.
  s.shock_vel_count = 6;
  for (std::size_t i = 0; i < 6; ++i) {
    const float v = i % 2 == 0 ? 0.0F : 0.3F;
    s.lf_shock_vel_samples[i] = v;
    s.rf_shock_vel_samples[i] = -v;
  }
}

// every_ms is the spacing between detect calls, ticks is how many calls are made, and strikes is
// the expected lap.strikes.
struct StrikeCase {
  double every_ms;
  int ticks;
  std::uint32_t strikes;
};

class KerbStrikes : public ::testing::TestWithParam<StrikeCase> {};

// Every call sees the same rough front. tick_count steps by 10 so no call repeats the previous
// tick. With 60 ms spacing, strikes land at 0, 120, 240, 360 and 480: the call at 60 is within 100
// ms of 0, and 120 is not.
TEST_P(KerbStrikes, AreCountedAtMostOncePer100Ms) {
  const StrikeCase c = GetParam();
  vxf::TextureState state = vxf::new_texture_state();
  vxf::LapStats lap;
  for (int i = 0; i < c.ticks; ++i) {
    vxf::TelemetrySnapshot s = vxtest::on_track(24.0);
    rough_front(s);
    s.tick_count = static_cast<std::uint32_t>(i * 10);
    vxf::detect_textures(state, s, i * c.every_ms, lap);
  }
  EXPECT_EQ(lap.strikes, c.strikes);
  // The strike frequency stays at 30 Hz whatever the spacing of the strikes.
  EXPECT_DOUBLE_EQ(state.strike_hz, 30.0);
}

// The 100 ms case strikes on all five calls, so a gap of exactly 100 ms is far enough apart for a
// new strike.
INSTANTIATE_TEST_SUITE_P(RoughKerb, KerbStrikes,
                         ::testing::Values(StrikeCase{60.0, 10, 5},      // 0, 120, ... 480
                                           StrikeCase{kTickMs, 60, 10},  // every sixth tick
                                           StrikeCase{100.0, 5, 5}));

// The smooth on-track tick gives no strike. The rough tick is a new tick at 200 ms, but it is off
// track, so it gives no strike either, even though its roughness is measured above 0.05.
TEST(KerbStrikes, NeedRoughnessAndTheTrack) {
  vxf::TextureState state = vxf::new_texture_state();
  vxf::LapStats lap;
  vxf::TelemetrySnapshot smooth = vxtest::on_track();
  smooth.shock_vel_count = 6;  // all zero
  vxf::detect_textures(state, smooth, 0.0, lap);
  vxf::TelemetrySnapshot off = vxtest::on_track();
  rough_front(off);
  off.on_track = vxf::kBoolFalse;
  off.tick_count = 5;
  vxf::detect_textures(state, off, 200.0, lap);
  EXPECT_EQ(lap.strikes, 0U);
  EXPECT_GT(state.roughness, 0.05);
}

// Surface 12 is the kerb surface in these tests. Each accepted call adds one tick's duration
// (kTickMs / 1000 s) to kerb_s, and a call with both the same tick and the same time adds nothing.
TEST(Detection, SameTickAtTheSameTimeIsTakenOnce) {
  vxf::TextureState state = vxf::new_texture_state();
  vxf::LapStats lap;
  vxf::TelemetrySnapshot s = vxtest::on_track();
  s.surface = i32(12);
  vxf::detect_textures(state, s, 100.0, lap);
  vxf::detect_textures(state, s, 100.0, lap);
  EXPECT_DOUBLE_EQ(lap.kerb_s, kTickMs / 1000.0);
  vxf::detect_textures(state, s, 120.0, lap);  // same tick, other time: taken again
  EXPECT_DOUBLE_EQ(lap.kerb_s, 2.0 * kTickMs / 1000.0);
}

// A default snapshot raises all six missing flags. A full on-track snapshot with a new tick and
// time clears every one of them.
TEST(Detection, MissingInputsAreReported) {
  vxf::TextureState state = vxf::new_texture_state();
  vxf::LapStats lap;
  vxf::TelemetrySnapshot bare;
  vxf::detect_textures(state, bare, 0.0, lap);
  EXPECT_EQ(state.missing, (vxf::TextureFlags{true, true, true, true, true, true}));
  vxf::TelemetrySnapshot full = vxtest::on_track();
  full.tick_count = 1;
  vxf::detect_textures(state, full, kTickMs, lap);
  EXPECT_EQ(state.missing, vxf::TextureFlags{});
}

// response_samples is how many steering samples are taught, understeer_ticks is how many
// understeering ticks follow, and onsets is the expected lap.grip_times.
struct GripCase {
  int response_samples;
  int understeer_ticks;
  std::uint32_t onsets;
};

class GripLoss : public ::testing::TestWithParam<GripCase> {};

// 599 learned samples give no onset even after 10 understeer ticks, while 600 do. With 600, two
// ticks are not enough, the third starts grip loss, and ten ticks still count as one onset.
TEST_P(GripLoss, StartsOnTheThirdUndersteerTickOnceTheResponseIsLearned) {
  const GripCase c = GetParam();
  vxf::TextureState state = vxf::new_texture_state();
  vxf::LapStats lap;
  TickClock clock;
  vxtest::teach_steering(state, clock, lap, c.response_samples);
  for (int i = 0; i < c.understeer_ticks; ++i) {
    vxf::TelemetrySnapshot s = vxtest::understeering();
    vxf::detect_textures(state, s, clock.next(s), lap);
  }
  EXPECT_EQ(lap.grip_times, c.onsets);
  EXPECT_EQ(vxf::grip_loss_active(state), c.onsets > 0);
}

INSTANTIATE_TEST_SUITE_P(Understeer, GripLoss,
                         ::testing::Values(GripCase{599, 10, 0}, GripCase{600, 2, 0}, GripCase{600, 3, 1},
                                           GripCase{600, 10, 1}));

// Three understeer ticks start grip loss. Five normal cornering ticks keep it active, the sixth
// ends it, and the time spent is added to grip_s.
TEST(GripLoss, EndsAfterSixNormalTicksAndFadesTheSignal) {
  vxf::TextureState state = vxf::new_texture_state();
  vxf::LapStats lap;
  TickClock clock;
  vxtest::teach_steering(state, clock, lap, 600);
  for (int i = 0; i < 3; ++i) {
    vxf::TelemetrySnapshot s = vxtest::understeering();
    vxf::detect_textures(state, s, clock.next(s), lap);
  }
  ASSERT_TRUE(vxf::grip_loss_active(state));
  const vxf::TextureSettings settings = normal_preset();
  // The first render at the current time leaves the signal at its start, so the one 20 ms later
  // reads 20 × 0.01 = 0.2.
  vxf::render_textures(state, clock.now(), settings, vxf::OutputMode::kMirror, 0.0, 0.075);
  vxf::render_textures(state, clock.now() + 20.0, settings, vxf::OutputMode::kMirror, 0.0, 0.075);
  EXPECT_NEAR(state.grip_signal, 0.2, 1e-12);  // 20 ms at 1/100 per ms
  EXPECT_TRUE(state.acting.grip);
  for (int i = 0; i < 5; ++i) {
    vxf::TelemetrySnapshot s = vxtest::cornering(0.05, 0.075, 0.5);
    vxf::detect_textures(state, s, clock.next(s), lap);
    EXPECT_TRUE(vxf::grip_loss_active(state));
  }
  vxf::TelemetrySnapshot s = vxtest::cornering(0.05, 0.075, 0.5);
  vxf::detect_textures(state, s, clock.next(s), lap);
  EXPECT_FALSE(vxf::grip_loss_active(state));
  EXPECT_GT(lap.grip_s, 0.0);
}

// After 600 taught slip samples, learning alone never starts a slide. A beta of 7.0 then starts
// one slide, and it is flagged as a new slip.
TEST(RearSlide, StartsPastTheLearnedSlipAndEndsAfterItsRelease) {
  vxf::TextureState state = vxf::new_texture_state();
  vxf::LapStats lap;
  TickClock clock;
  vxtest::teach_slip(state, clock, lap, 600);
  EXPECT_FALSE(state.rear_active);

  vxf::TelemetrySnapshot slide = vxtest::sliding(7.0, 0.5, 0.0);
  vxf::detect_textures(state, slide, clock.next(slide), lap);
  EXPECT_TRUE(state.rear_active);
  EXPECT_TRUE(state.new_slip);
  EXPECT_EQ(lap.rear_times, 1U);
  // The expected level is the excess of 7.0 over 40.5 × 0.05 + 2.5 = 4.525, times 0.25, which is
  // about 0.619.
  EXPECT_NEAR(state.rear_level, (7.0 - (40.5 * 0.05 + 2.5)) * 0.25, 0.02);

  vxf::detect_textures(state, slide, clock.next(slide), lap);
  EXPECT_FALSE(state.new_slip);  // once per slide until the slip angle comes back

  const vxf::TextureSettings settings = normal_preset();
  vxf::render_textures(state, clock.now(), settings, vxf::OutputMode::kHz360, 0.0, 0.075);
  EXPECT_TRUE(state.acting.rear);

  // Five calm ticks at beta 2.0 keep the slide. The sixth ends it, zeroes rear_level and adds no
  // new count.
  for (int i = 0; i < 5; ++i) {
    vxf::TelemetrySnapshot calm = vxtest::sliding(2.0);
    vxf::detect_textures(state, calm, clock.next(calm), lap);
    EXPECT_TRUE(state.rear_active);
  }
  vxf::TelemetrySnapshot calm = vxtest::sliding(2.0);
  vxf::detect_textures(state, calm, clock.next(calm), lap);
  EXPECT_FALSE(state.rear_active);
  EXPECT_EQ(state.rear_level, 0.0);
  EXPECT_EQ(lap.rear_times, 1U);
}

// With 599 samples and this slide kept out of the histogram, the count never reaches 600, so the
// slide neither starts nor flags a new slip.
TEST(RearSlide, NeedsSixHundredSlipSamples) {
  vxf::TextureState state = vxf::new_texture_state();
  vxf::LapStats lap;
  TickClock clock;
  vxtest::teach_slip(state, clock, lap, 599);
  // Below the learning threshold of lateral g, so the slide stays out of the histogram.
  vxf::TelemetrySnapshot slide = vxtest::sliding(7.0, 0.5, 0.0);
  slide.lat_accel = f32(11.0);
  slide.yaw_rate = f32(11.0 / 30.0 + 0.5);
  vxf::detect_textures(state, slide, clock.next(slide), lap);
  EXPECT_FALSE(state.rear_active);
  EXPECT_FALSE(state.new_slip);
}

// Runs one reserve episode: slip beyond the learned angle under throttle
// until the intensity rises, then back to normal until it has died away.
class ReserveEpisodes : public ::testing::Test {
 protected:
  // Every fixture test begins with 600 taught slip samples.
  void SetUp() override { vxtest::teach_slip(state_, clock_, lap_, 600); }

  // Each call sends one sliding snapshot with the given beta, at the clock's next time.
  void tick(double beta) {
    vxf::TelemetrySnapshot s = vxtest::sliding(beta, 0.0, 0.5);
    vxf::detect_textures(state_, s, clock_.next(s), lap_);
  }

  void start_episode() {
    // The loops stop after 10 and 200 ticks, so the asserts below fail instead of the test
    // spinning forever.
    for (int guard = 0; guard < 10 && !state_.reserve_active; ++guard) {
      tick(7.0);
    }
    ASSERT_TRUE(state_.reserve_active);
  }

  void end_episode() {
    for (int guard = 0; guard < 200 && state_.reserve_active; ++guard) {
      tick(2.0);
    }
    ASSERT_FALSE(state_.reserve_active);
  }

  vxf::TextureState state_ = vxf::new_texture_state();
  vxf::LapStats lap_;
  TickClock clock_;
};

// The first slipping tick leaves the intensity at zero. The second starts the episode and gives
// the intensity one tick of a rise with a 30 ms time constant: 1 − exp(−kTickMs / 30).
TEST_F(ReserveEpisodes, TheFirstCountsAndNeedsTwoTicksToStart) {
  tick(7.0);
  EXPECT_FALSE(state_.reserve_active);
  EXPECT_EQ(state_.reserve_intensity, 0.0);
  tick(7.0);
  EXPECT_TRUE(state_.reserve_active);
  EXPECT_NEAR(state_.reserve_intensity, 1.0 - std::exp(-kTickMs / 30.0), 1e-9);
  EXPECT_EQ(lap_.reserve_times, 1U);
}

// A gap of 10 calm ticks measures 12 tick lengths and continues the same episode. A gap of 22 calm
// ticks measures 24 and starts a second episode.
TEST_F(ReserveEpisodes, AShortGapContinuesTheEpisodeALongOneStartsANewOne) {
  struct Case {
    int calm_ticks;
    std::uint32_t episodes;
  };
  // The gap also holds the tick the episode ended on and the first tick back.
  for (const Case c : {Case{10, 1}, Case{22, 2}}) {
    // Each case relearns from a fresh state and lap, while the clock keeps running forward.
    state_ = vxf::new_texture_state();
    lap_ = vxf::LapStats{};
    vxtest::teach_slip(state_, clock_, lap_, 600);
    start_episode();
    end_episode();
    for (int i = 0; i < c.calm_ticks; ++i) {
      tick(2.0);
    }
    tick(7.0);
    EXPECT_NEAR(state_.reserve_gap_ms, (c.calm_ticks + 2) * kTickMs, 1e-9);
    tick(7.0);
    EXPECT_TRUE(state_.reserve_active);
    EXPECT_EQ(lap_.reserve_times, c.episodes) << c.calm_ticks << " calm ticks";
  }
}

// Two slipping ticks are enough without brake, yet five ticks with brake at 0.05 never start an
// episode or count one.
TEST_F(ReserveEpisodes, BrakingHoldsItOff) {
  for (int i = 0; i < 5; ++i) {
    vxf::TelemetrySnapshot s = vxtest::sliding(7.0, 0.0, 0.5);
    s.brake = f32(0.05);
    vxf::detect_textures(state_, s, clock_.next(s), lap_);
  }
  EXPECT_FALSE(state_.reserve_active);
  EXPECT_EQ(lap_.reserve_times, 0U);
}

// Three ticks at changing rpm make the engine texture act once rendered.
TEST(Abs, ReplacesTheEngineTexture) {
  vxf::TextureState state = vxf::new_texture_state();
  vxf::LapStats lap;
  TickClock clock;
  for (const double rpm : {3000.0, 6000.0, 4500.0}) {
    vxf::TelemetrySnapshot s = vxtest::on_track();
    s.rpm = f32(rpm);
    vxf::detect_textures(state, s, clock.next(s), lap);
  }
  const vxf::TextureSettings settings = normal_preset();
  double t = clock.now();
  vxf::render_textures(state, t, settings, vxf::OutputMode::kMirror, 0.0, 0.075);
  EXPECT_TRUE(state.acting.engine);
  EXPECT_FALSE(state.acting.abs);

  vxf::TelemetrySnapshot braking = vxtest::on_track();
  braking.abs_active = vxf::kBoolTrue;
  t = clock.next(braking);
  vxf::detect_textures(state, braking, t, lap);
  EXPECT_TRUE(state.abs_seen);
  // ABS holds for 85 ms from its tick. At +84 ms ABS acts and the engine is muted. At +85 ms the
  // window has closed and the engine returns.
  EXPECT_DOUBLE_EQ(state.abs_until_ms, t + 85.0);
  vxf::render_textures(state, t + 84.0, settings, vxf::OutputMode::kMirror, 0.0, 0.075);
  EXPECT_TRUE(state.acting.abs);
  EXPECT_FALSE(state.acting.engine);
  vxf::render_textures(state, t + 85.0, settings, vxf::OutputMode::kMirror, 0.0, 0.075);
  EXPECT_FALSE(state.acting.abs);
  EXPECT_TRUE(state.acting.engine);
}

// Renders one second of a kerb at `speed` and returns the samples.
std::vector<double> render_kerb(vxf::TextureState& state, vxf::OutputMode mode, double road,
                                const vxf::TextureSettings& settings) {
  std::vector<double> out;
  for (int i = 0; i < 360; ++i) {
    // Each sample advances the time by kStepMs. road is the road-detail input, and 0.075 is the
    // unit that amplitudes are scaled by.
    out.push_back(vxf::render_textures(state, i * kStepMs, settings, mode, road, 0.075));
  }
  return out;
}

// On the kerb surface at 24, one period spans 0.8 m, so 24 / 0.8 = 30 Hz. That gives about 30
// rising zero crossings in the one second rendered.
TEST(KerbTexture, MirrorModeOscillatesAtSpeedOverEightyCentimetres) {
  vxf::TextureState state = vxf::new_texture_state();
  vxf::LapStats lap;
  vxf::TelemetrySnapshot s = vxtest::on_track(24.0);
  s.surface = i32(12);
  vxf::detect_textures(state, s, 0.0, lap);
  const std::vector<double> out = render_kerb(state, vxf::OutputMode::kMirror, 0.0, normal_preset());
  int rising = 0;
  for (std::size_t i = 1; i < out.size(); ++i) {
    rising += out[i - 1] < 0.0 && out[i] >= 0.0 ? 1 : 0;
  }
  EXPECT_NEAR(rising, 30, 1);
  EXPECT_TRUE(state.acting.kerb);
  EXPECT_DOUBLE_EQ(state.oscillators.kerb.latch, 30.0);
}

// In both fast modes the kerb plays the road detail of 0.02 scaled by 1.5 for the strong preset
// and by 1.0, instead of the oscillator.
TEST(KerbTexture, FastModesPlayTheRoadDetailInstead) {
  for (const auto mode : {vxf::OutputMode::kFast, vxf::OutputMode::kHz360}) {
    vxf::TextureState state = vxf::new_texture_state();
    vxf::LapStats lap;
    vxf::TelemetrySnapshot s = vxtest::on_track(24.0);
    s.surface = i32(12);
    vxf::detect_textures(state, s, 0.0, lap);
    vxf::TextureSettings settings = normal_preset();
    settings.preset = vxf::FeelPreset::kStrong;
    EXPECT_DOUBLE_EQ(vxf::render_textures(state, 0.0, settings, mode, 0.02, 0.075), 0.02 * 1.5 * 1.0);
  }
}

// Surface 10 with a rough front gives one strike. While limiting, all 360 samples are exactly zero
// and the kerb does not act. Once limiting is cleared, a render at 2000 ms acts on the kerb again.
TEST(KerbTexture, PaintUnderTheRoughLimiterIsSilentStrikeBurstIncluded) {
  vxf::TextureState state = vxf::new_texture_state();
  vxf::LapStats lap;
  vxf::TelemetrySnapshot s = vxtest::on_track(24.0);
  s.surface = i32(10);
  rough_front(s);
  vxf::detect_textures(state, s, 0.0, lap);
  ASSERT_EQ(lap.strikes, 1U);
  state.limiting = true;
  for (const double v : render_kerb(state, vxf::OutputMode::kMirror, 0.1, normal_preset())) {
    EXPECT_EQ(v, 0.0);
  }
  EXPECT_FALSE(state.acting.kerb);
  state.limiting = false;
  vxf::render_textures(state, 2000.0, normal_preset(), vxf::OutputMode::kMirror, 0.0, 0.075);
  EXPECT_TRUE(state.acting.kerb);
}

// The burst runs at the 30 Hz strike frequency. A quarter cycle (1000/120 ms) in, it is at its
// peak of 0.075. At two full cycles (2000/30 ms) it has ended and gives exactly zero.
TEST(KerbTexture, StrikeBurstLastsTwoCycles) {
  vxf::TextureState state = vxf::new_texture_state();
  vxf::LapStats lap;
  vxf::TelemetrySnapshot s = vxtest::on_track(24.0);
  rough_front(s);
  vxf::detect_textures(state, s, 0.0, lap);
  ASSERT_EQ(lap.strikes, 1U);
  const vxf::TextureSettings settings = normal_preset();
  // A quarter cycle of 30 Hz into the burst: the full amplitude, kerb x unit.
  EXPECT_NEAR(vxf::render_textures(state, 1000.0 / 120.0, settings, vxf::OutputMode::kHz360, 0.0, 0.075),
              0.075, 1e-12);
  EXPECT_EQ(vxf::render_textures(state, 2000.0 / 30.0, settings, vxf::OutputMode::kHz360, 0.0, 0.075), 0.0);
}

// Off-track surface, ABS and a rough front are all detected, yet with default settings every
// sample is zero.
TEST(Render, PresetOffIsSilent) {
  vxf::TextureState state = vxf::new_texture_state();
  vxf::LapStats lap;
  vxf::TelemetrySnapshot s = vxtest::on_track(24.0);
  s.surface = i32(20);
  s.abs_active = vxf::kBoolTrue;
  rough_front(s);
  vxf::detect_textures(state, s, 0.0, lap);
  for (const double v : render_kerb(state, vxf::OutputMode::kMirror, 0.0, vxf::TextureSettings{})) {
    EXPECT_EQ(v, 0.0);
  }
}

// Surface 20 sets off_surface. After one second of rendering, the latched rumble frequency lies
// between 18 and 25 Hz, its jitter is within ±0.3, the noise state has moved off its seed, and
// off-track time has been counted.
TEST(Render, OffTrackRumbleLatchesAJitteredFrequency) {
  vxf::TextureState state = vxf::new_texture_state();
  vxf::LapStats lap;
  vxf::TelemetrySnapshot s = vxtest::on_track(24.0);
  s.surface = i32(20);
  vxf::detect_textures(state, s, 0.0, lap);
  ASSERT_TRUE(state.off_surface);
  render_kerb(state, vxf::OutputMode::kMirror, 0.0, normal_preset());
  EXPECT_GE(state.oscillators.off_track.latch, 18.0);
  EXPECT_LE(state.oscillators.off_track.latch, 25.0);
  EXPECT_LE(std::abs(state.oscillators.off_track.jitter), 0.3);
  EXPECT_NE(state.noise, vxf::kNoiseSeed);
  EXPECT_GT(lap.off_s, 0.0);
}

// A NaN kerb gain and a NaN road detail each give 0 in fast mode. A NaN time with an infinite unit
// gives 0 in mirror mode.
TEST(Render, NotFiniteInputsGiveNoNoise) {
  vxf::TextureState state = vxf::new_texture_state();
  vxf::LapStats lap;
  vxf::TelemetrySnapshot s = vxtest::on_track(24.0);
  s.surface = i32(12);
  vxf::detect_textures(state, s, 0.0, lap);
  vxf::TextureSettings settings = normal_preset();
  settings.kerb = std::nan("");
  EXPECT_EQ(vxf::render_textures(state, 1.0, settings, vxf::OutputMode::kFast, std::nan(""), 0.075), 0.0);
  settings.kerb = 1.0;
  EXPECT_EQ(vxf::render_textures(state, 2.0, settings, vxf::OutputMode::kFast, std::nan(""), 0.075), 0.0);
  EXPECT_EQ(vxf::render_textures(state, std::nan(""), settings, vxf::OutputMode::kMirror, 0.0, INFINITY),
            0.0);
}

// 650 taught samples plus the slide tick make 651. Resetting motion ends the slide and clears
// reserve_measure to NaN, but keeps slip_armed and the learned count.
TEST(Lifecycle, DroppedStateDoesNothingAndMotionResetKeepsLearning) {
  vxf::TextureState state = vxf::new_texture_state();
  vxf::LapStats lap;
  TickClock clock;
  vxtest::teach_slip(state, clock, lap, 650);
  vxf::TelemetrySnapshot slide = vxtest::sliding(7.0, 0.5, 0.0);
  vxf::detect_textures(state, slide, clock.next(slide), lap);
  ASSERT_TRUE(state.rear_active);
  vxf::reset_texture_motion(state);
  EXPECT_FALSE(state.rear_active);
  EXPECT_TRUE(state.slip_armed);
  EXPECT_TRUE(std::isnan(state.reserve_measure));
  EXPECT_EQ(state.buffers->slip_count, 651U);

  // After the state is dropped, detection does nothing, and a render with road detail 1.0 still
  // returns 0.
  vxf::drop_texture_state(state);
  vxf::detect_textures(state, slide, clock.next(slide), lap);
  EXPECT_EQ(vxf::render_textures(state, 0.0, normal_preset(), vxf::OutputMode::kMirror, 1.0, 0.075), 0.0);
}

}  // namespace
