// The force-feedback engine's whole state for one car, and its call interface.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "car_effects/car_effects.hpp"
#include "cues/cues.hpp"
#include "feel/pulse.hpp"
#include "irsdk/snapshot.hpp"
#include "lapstats/lapstats.hpp"
#include "texture/texture.hpp"

namespace vxf {

inline constexpr double kFallbackTickPeriodMs = 16.666666666666668;
inline constexpr std::size_t kTorqueHistBins = 256;
inline constexpr std::size_t kHistoryLength = 90;

struct UpdateStamp {
  std::uint32_t tick = 0;
  double tick_ms = 0.0;
};

struct OutputStamp {
  std::uint32_t tick = 0;
  std::uint64_t substep = 0;
  friend constexpr bool operator==(const OutputStamp&, const OutputStamp&) = default;
};

// Last steering angle seen, for a rate over consecutive ticks.
struct AngleTracker {
  std::optional<double> angle;
  double time_ms = 0.0;
};

struct GainHold {
  double gain = 0.0;
  double until_ms = 0.0;
};

struct ForceEngine {
  // Stamps and period.
  std::optional<UpdateStamp> update_stamp;
  std::optional<OutputStamp> output_stamp;
  double output = 0.0;
  double tick_period_ms = kFallbackTickPeriodMs;

  // Settings, written by the force loop.
  TextureSettings texture_settings = default_texture_settings();
  CarEffectSettings car_settings{};
  CueTrack cues{};
  double power = 0.0;
  double damping = 0.0;
  double slip = 0.0;
  bool impact = true;
  bool auto_on = false;  // automatic gain wanted
  double detail = 1.0;
  double corner_bumps = 0.0;

  // Detector states.
  TextureState textures = new_texture_state();
  CarEffectState car{};
  CueRunner cue_runner{};

  // Motion estimates kept by the tick update.
  std::optional<std::uint64_t> lap_bin;
  double settle_until_ms = 0.0;
  std::optional<double> rough_until_ms;
  std::optional<double> last_impact_ms;
  bool low_lateral = false;
  std::optional<double> ema_ms;
  double lateral_ema = 0.0;
  double angle_ema = 0.0;
  std::optional<AngleTracker> corner_angle;
  double angle_rate = 0.0;
  std::optional<double> speed;
  std::optional<AngleTracker> damping_angle;
  double steer_rate = 0.0;
  bool straight = false;
  bool settling = false;

  // Output step.
  double smooth1 = 0.0;
  double smooth2 = 0.0;
  bool smooth_primed = false;
  double substep_ms = 0.0;
  double detail_envelope = 0.0;
  std::optional<double> held_base;
  double last_base = 0.0;
  double corner_envelope = 0.0;
  std::optional<double> corner_base;
  double steer_hold_ms = 0.0;
  bool corner_acting = false;
  double raw_sign = 0.0;
  double raw_sign_ms = 0.0;
  double road_ms = 0.000625;
  double pulse_unit = 0.075;
  double duck = 1.0;
  double power_factor = 1.0;
  double straight_weight = 0.0;
  std::optional<double> damping_ms;
  double level = 0.0;
  bool over_limit = false;
  bool limiting = false;
  PulseSlots pulses{};
  std::array<float, kHistoryLength> history{};
  std::uint64_t history_pos = 0;
  double cap = 0.0;
  double max_force_nm = 0.0;
  std::uint64_t total_steps = 0;
  std::uint64_t total_over = 0;
  std::uint64_t total_unscaled = 0;
  bool fresh = true;

  // Strength learning and the automatic gain.
  std::optional<double> strength_ratio;
  std::array<double, kTorqueHistBins> torque_hist{};
  double hist_total = 0.0;
  std::uint64_t hist_count = 0;
  double peak_nm = 40.0;
  bool peak_from_core = false;
  std::optional<double> auto_gain;
  std::optional<double> core_gain;
  std::optional<double> shown_gain;
  std::optional<GainHold> gain_hold;
  std::uint32_t corners = 0;
  std::uint32_t corner_run = 0;
  bool corner_armed = true;
  bool lateral_seen = false;
  bool gain_settling = false;
  bool driving = false;

  // Laps.
  LapStats this_lap{};
  std::optional<LapStats> last_lap;
  std::optional<LapCandidate> lap_candidate;
};

ForceEngine new_engine();

// The engine for a new car: fresh state with the old engine's settings, the
// clean peak from the core (clamped to 4..120 N·m and taken as learned) when
// it is finite, else 40 N·m, and the core's gain (clamped to 5..150 N·m) when
// it is finite and above 0.
ForceEngine new_car_engine(const ForceEngine& old, std::optional<double> core_peak_nm,
                           std::optional<double> core_gain_nm);

// Takes in one new telemetry tick at loop time `tick_ms`.
void engine_update(ForceEngine& engine, const TelemetrySnapshot& snapshot, double tick_ms) noexcept;

// The signed wheel force of the 360 Hz sub-step that `now_ms` falls in, within
// [-cap, cap]; computed at most once per sub-step.
double engine_output(ForceEngine& engine, double input, double max_force_nm, double cap, OutputMode mode,
                     double now_ms) noexcept;

// Forgets the short-term motion so that driving resumes cleanly; settings,
// learning, lap records and histograms stay.
void reset_motion(ForceEngine& engine) noexcept;

}  // namespace vxf
