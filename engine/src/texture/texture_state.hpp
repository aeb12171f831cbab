// What the road-texture detector has learned and seen, and the renderer's
// oscillators.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include "texture/grip_model.hpp"

namespace vxf {

inline constexpr std::size_t kSlipBins = 300;     // 0.05 degree each
inline constexpr std::size_t kReserveBands = 11;  // lateral g from 0.8 in steps of 0.2
inline constexpr std::size_t kReserveBins = 250;  // 0.1 degree each
inline constexpr std::uint32_t kNoiseSeed = 0x2545F491;

// One flag per texture, in the order the reports list them.
struct TextureFlags {
  bool kerb = false;
  bool grip = false;
  bool rear = false;
  bool reserve = false;
  bool abs = false;
  bool engine = false;
  friend constexpr bool operator==(const TextureFlags&, const TextureFlags&) = default;
};

struct TextureTickStamp {
  std::uint32_t tick = 0;
  double tick_ms = 0.0;
};

// Last front shock-velocity samples of a tick, to continue the next one.
struct FrontSamples {
  std::uint32_t tick = 0;
  double lf = 0.0;
  double rf = 0.0;
};

struct Oscillator {
  double phase = 0.0;
  double jitter = 0.0;
  double latch = 0.0;  // frequency held over from the last step; 0 = none
};

struct TextureOscillators {
  Oscillator kerb;
  Oscillator off_track;
  Oscillator grip;
  Oscillator rear;
  Oscillator reserve;
  Oscillator abs;
  Oscillator engine;
};

// The learned histograms: large, so they live on the heap, made once per state.
struct TextureBuffers {
  GripModel grip;
  std::array<double, kSlipBins> slip_bins{};
  std::uint32_t slip_count = 0;
  std::array<std::array<double, kReserveBins>, kReserveBands> reserve_bins{};
  std::array<double, kReserveBands> reserve_counts{};
};

struct TextureState {
  std::optional<TextureTickStamp> stamp;

  // Surface.
  double speed = 0.0;
  bool on_kerb = false;
  bool on_paint = false;
  bool off_surface = false;

  // Kerb.
  std::optional<FrontSamples> front;
  double roughness = 0.0;
  std::optional<double> strike_ms;
  double strike_hz = 0.0;

  // Rear slide.
  bool rear_primed = false;
  double slow_yaw = 0.0;
  double fast_excess = 0.0;
  double beta = 0.0;  // slip angle in degrees, positive toward the outside of the turn
  double rear_level = 0.0;
  std::uint32_t rear_release_ticks = 0;
  bool rear_active = false;
  bool slip_armed = true;
  bool new_slip = false;

  // Reserve.
  std::optional<double> previous_beta;
  double beta_rate = 0.0;  // degree/s
  double reserve_measure = std::numeric_limits<double>::quiet_NaN();
  double reserve_gap_ms = std::numeric_limits<double>::infinity();
  double reserve_intensity = 0.0;
  std::uint32_t reserve_onset_ticks = 0;
  bool reserve_active = false;

  // ABS and engine.
  double abs_until_ms = 0.0;
  bool abs_seen = false;
  double rpm = 0.0;
  double throttle = 0.0;
  double rpm_low = 0.0;
  double rpm_high = 0.0;

  // Renderer.
  std::optional<double> last_render_ms;
  double grip_signal = 0.0;
  TextureOscillators oscillators;
  std::uint32_t noise = kNoiseSeed;
  bool limiting = false;  // the output step's rough-surface limiter is acting

  TextureFlags acting;   // from the last render
  TextureFlags missing;  // inputs missing at the last detection

  // Absent once the state has been dropped.
  std::unique_ptr<TextureBuffers> buffers;
};

// Makes a state with empty histograms; the only allocation of the textures.
TextureState new_texture_state();

// Frees the state's buffers; a dropped state detects and renders nothing.
void drop_texture_state(TextureState& state) noexcept;

// Forgets the short-term motion (oscillators, front samples, the rear and
// reserve transient parts); every learned histogram stays.
void reset_texture_motion(TextureState& state) noexcept;

// Forgets the rear-slide and reserve models' short-term part.
void reset_rear_transient(TextureState& state) noexcept;

// Whether the grip model currently reports front grip loss.
bool grip_loss_active(const TextureState& state) noexcept;

}  // namespace vxf
