// Short force pulses queued by the tick update and played by the output step.
#pragma once

#include <array>
#include <cstdint>

namespace vxf {

enum class PulseKind : std::uint8_t {
  kBrake = 0,
  kGas = 1,
  kReward = 2,
  kSlip = 3,
  kEmpty = 255,
};

struct PulseSlot {
  double start_ms = 0.0;
  // Wheel-force fraction before division by the cap.
  double amplitude = 0.0;
  PulseKind kind = PulseKind::kEmpty;
  // Next sample to play.
  std::uint64_t index = 0;
};

inline constexpr std::size_t kPulseSlots = 4;
using PulseSlots = std::array<PulseSlot, kPulseSlots>;

// Waveform length in 360 Hz samples; 0 for an empty slot.
std::uint64_t pulse_length(PulseKind kind) noexcept;

// One sample of a pulse's waveform, in -1..1; 0 past its end.
double pulse_sample(PulseKind kind, std::uint64_t index) noexcept;

// Pulse size for a level and pulse unit, bounded by the cap; 0 when the
// inputs cannot give one. The result may still be NaN for a NaN level.
double pulse_amplitude(double level, double unit, double cap) noexcept;

// Puts a pulse into the first empty slot; a pulse finding none is dropped.
// Amplitudes that are not finite and above 0 are never queued.
bool queue_pulse(PulseSlots& slots, PulseKind kind, double start_ms, double amplitude) noexcept;

bool any_pulse_busy(const PulseSlots& slots) noexcept;

void clear_pulses(PulseSlots& slots) noexcept;

// Plays one step of every slot that has started by `now_ms` and returns the
// sum of their samples; finished slots are emptied.
double play_pulses(PulseSlots& slots, double now_ms) noexcept;

}  // namespace vxf
