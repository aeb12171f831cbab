// Car effects: lock-up, wheelspin, shifts, the rev limiter, bumps and
// bump stops; detected per tick, rendered per output step.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "car_effects/bump_detector.hpp"
#include "gearing/gear_tracker.hpp"

namespace vxf {

struct TelemetrySnapshot;
struct LapStats;

// Levels 0..2; the redline only within 1000..30000 rpm.
struct CarEffectSettings {
  std::optional<double> redline_rpm;
  double lockup = 0.0;
  double spin = 0.0;
  double shift = 0.0;
  double limiter = 0.0;
  double bumps = 0.0;
};

// One flag per effect, in the order the reports list them.
struct CarEffectFlags {
  bool lockup = false;
  bool spin = false;
  bool shift = false;
  bool limiter = false;
  bool bumps = false;
  friend constexpr bool operator==(const CarEffectFlags&, const CarEffectFlags&) = default;
};

// A short kick: one cosine cycle over `length` output steps.
struct CarPulse {
  bool busy = false;
  std::uint64_t length = 0;
  double amplitude = 0.0;
  std::uint64_t index = 0;
};

inline constexpr std::size_t kCarPulseSlots = 3;
inline constexpr std::uint64_t kShiftPulseLength = 9;
inline constexpr std::uint64_t kBumpPulseLength = 18;

struct CarEffectState {
  std::optional<double> slip;  // positive = wheelspin, negative = lock-up
  std::optional<ShiftEvent> shift_event;
  GearTracker gear;
  GearRatios ratios{};

  double lock_until_ms = 0.0;
  double lock_level = 0.0;
  std::uint32_t lock_ticks = 0;
  bool lock_active = false;
  double spin_until_ms = 0.0;
  double spin_level = 0.0;
  std::uint32_t spin_ticks = 0;
  bool spin_active = false;

  std::optional<double> limiter_until_ms;
  double limiter_start_ms = 0.0;

  BumpState bumps;
  std::array<CarPulse, kCarPulseSlots> pulses{};

  std::optional<double> last_render_ms;
  double lock_phase = 0.0;
  double spin_phase = 0.0;
  double limiter_phase = 0.0;

  CarEffectFlags acting;   // from the last render
  CarEffectFlags missing;  // inputs missing at the last detection
};

// Once per telemetry tick; adds to the lap's car-effect counters.
void detect_car_effects(CarEffectState& state, const TelemetrySnapshot& snapshot, double tick_ms,
                        const CarEffectSettings& settings, double unit, double cap, LapStats& lap) noexcept;

// Once per 360 Hz output step: the effects' sum in output-fraction units,
// fitted into the head-room above `output` (the output so far).
double render_car_effects(CarEffectState& state, double now_ms, const CarEffectSettings& settings,
                          double output, double unit, double cap) noexcept;

// The learned ratio of a forward gear, known from 120 samples on.
KnownRatio gear_ratio_known(const CarEffectState& state, std::int32_t gear) noexcept;

// Forgets the transient state; gear ratios, bump-stop peaks and driven ticks
// stay.
void reset_car_effect_motion(CarEffectState& state) noexcept;

}  // namespace vxf
