/*
 * Holds the waveforms, the sizing and the slot queue of short force pulses. queue_pulse places a
 * pulse in the first empty slot of a fixed array. play_pulses, called once per output substep,
 * adds one sample from each started slot and frees the slot when its index reaches pulse_length.
 * Each waveform is built from burst, a sin² envelope times a cosine carrier, so it starts and ends
 * near zero.
 */
#include "feel/pulse.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vxf {
namespace {

constexpr std::uint64_t kBurstLength = 24;
constexpr std::uint64_t kGasSecondBurst = 42;
// A pulse due a hair after the step time still plays on that step.
constexpr double kStartSlackMs = 0.000001;

// Envelope sin^2 over the waveform times a cosine carrier of `cycles` cycles.
double burst(std::uint64_t index, std::uint64_t length, double cycles) noexcept {
  if (index >= length) {
    return 0.0;
  }
  // Sample midpoints: index 0 of 24 gives u = 0.5/24.
  const double u = (static_cast<double>(index) + 0.5) / static_cast<double>(length);
  const double envelope = std::sin(std::numbers::pi * u) * std::sin(std::numbers::pi * u);
  // The carrier is centred on the waveform's middle, so the peak of the envelope meets a carrier
  // peak.
  return envelope * std::cos(2.0 * cycles * std::numbers::pi * (u - 0.5));
}

}  // namespace

std::uint64_t pulse_length(PulseKind kind) noexcept {
  switch (kind) {
    case PulseKind::kBrake:
      return 24;
    case PulseKind::kGas:
      // 66 = 42 + 24: the second gas burst ends on sample 65.
      return 66;
    case PulseKind::kReward:
      return 18;
    case PulseKind::kSlip:
      return 42;
    case PulseKind::kEmpty:
      break;
  }
  return 0;
}

double pulse_sample(PulseKind kind, std::uint64_t index) noexcept {
  switch (kind) {
    case PulseKind::kBrake:
      return burst(index, kBurstLength, 2.0);
    case PulseKind::kGas:
      // Two brake bursts with a pause between them.
      if (index < kBurstLength) {
        return burst(index, kBurstLength, 2.0);
      }
      if (index >= kGasSecondBurst) {
        return burst(index - kGasSecondBurst, kBurstLength, 2.0);
      }
      return 0.0;
    case PulseKind::kReward:
      return 0.6 * burst(index, 18, 2.0);
    case PulseKind::kSlip:
      return burst(index, 42, 3.0);
    case PulseKind::kEmpty:
      break;
  }
  return 0.0;
}

double pulse_amplitude(double level, double unit, double cap) noexcept {
  if (!std::isfinite(cap) || !(cap > 0.0) || !std::isfinite(unit) || std::isinf(level)) {
    return 0.0;
  }
  const double sized = std::min(level, 2.0) * 1.5 * std::max(unit, 0.0);
  // Level 1 and unit 0.06 give 0.09; the result never exceeds 0.15 or 0.3·cap.
  return std::min({sized, 0.15, 0.3 * cap});
}

bool queue_pulse(PulseSlots& slots, PulseKind kind, double start_ms, double amplitude) noexcept {
  if (kind == PulseKind::kEmpty || !std::isfinite(amplitude) || !(amplitude > 0.0)) {
    return false;
  }
  for (PulseSlot& slot : slots) {
    if (slot.kind == PulseKind::kEmpty) {
      slot = PulseSlot{start_ms, amplitude, kind, 0};
      return true;
    }
  }
  return false;
}

bool any_pulse_busy(const PulseSlots& slots) noexcept {
  return std::any_of(slots.begin(), slots.end(),
                     [](const PulseSlot& slot) { return slot.kind != PulseKind::kEmpty; });
}

void clear_pulses(PulseSlots& slots) noexcept { slots.fill(PulseSlot{}); }

double play_pulses(PulseSlots& slots, double now_ms) noexcept {
  double sum = 0.0;
  for (PulseSlot& slot : slots) {
    // A slot that has not started yet keeps index 0.
    if (slot.kind == PulseKind::kEmpty || !(slot.start_ms - kStartSlackMs <= now_ms)) {
      continue;
    }
    sum += slot.amplitude * pulse_sample(slot.kind, slot.index);
    slot.index += 1;
    if (slot.index >= pulse_length(slot.kind)) {
      slot = PulseSlot{};
    }
  }
  return sum;
}

}  // namespace vxf
