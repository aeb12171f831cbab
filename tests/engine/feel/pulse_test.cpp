/*
 * Tests the pulse cues end to end. limit_rise shapes a value toward a wanted one, and each
 * PulseKind has a fixed waveform read by step index. queue_pulse places a kind, a due time and an
 * amplitude into PulseSlots, and refuses when the slots are full or the amplitude is unusable.
 * play_pulses returns the output for one time and moves each due slot on by one index.
 * any_pulse_busy stays true until that slot's waveform has been played to its end.
 */
#include "feel/pulse.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "feel/limit_rise.hpp"

namespace vxf {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Each case traces one rule at step 0.05. Reversing from 0.3 to -0.2 restarts at -0.05. A rise
// from 0.1 goes only to 0.15, and from rest only to 0.05. A fall, 0.3 to 0.1 or -0.4 to 0.0,
// passes unchanged.
TEST(LimitRise, FallsPassRisesAreLimitedReversalsRestartFromZero) {
  struct Case {
    double previous, wanted, step, expected;
  };
  const Case cases[] = {
      {0.3, -0.2, 0.05, -0.05},  // reversal
      {0.3, 0.1, 0.05, 0.1},     // fall
      {0.1, 0.3, 0.05, 0.15},    // rise
      {0.0, 0.3, 0.05, 0.05},    // rise from rest
      {-0.1, -0.3, 0.05, -0.15}, {-0.4, 0.0, 0.05, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(limit_rise(c.previous, c.wanted, c.step), c.expected)
        << c.previous << " -> " << c.wanted;
  }
}

TEST(PulseSample, WaveformsHaveTheirLengthsAndBounds) {
  const struct {
    PulseKind kind;
    std::uint64_t length;
    double peak;
  } kinds[] = {{PulseKind::kBrake, 24, 1.0},
               {PulseKind::kGas, 66, 1.0},
               {PulseKind::kReward, 18, 0.6},
               {PulseKind::kSlip, 42, 1.0}};
  // For each kind: the length matches, no sample exceeds the peak, some sample passes half of it,
  // and the first step past the end reads 0.
  for (const auto& k : kinds) {
    EXPECT_EQ(pulse_length(k.kind), k.length);
    double largest = 0.0;
    for (std::uint64_t i = 0; i < k.length; ++i) {
      const double s = pulse_sample(k.kind, i);
      EXPECT_LE(std::abs(s), k.peak + 1e-12);
      largest = std::max(largest, std::abs(s));
    }
    EXPECT_GT(largest, 0.5 * k.peak);
    EXPECT_EQ(pulse_sample(k.kind, k.length), 0.0);
  }
  EXPECT_EQ(pulse_length(PulseKind::kEmpty), 0U);
  EXPECT_EQ(pulse_sample(PulseKind::kEmpty, 0), 0.0);
}

// The gas waveform is 66 steps: brake burst 0..23, silence 24..41, and the same brake burst again
// at 42..65.
TEST(PulseSample, GasIsTwoBrakeBurstsWithAPause) {
  for (std::uint64_t i = 0; i < 24; ++i) {
    EXPECT_EQ(pulse_sample(PulseKind::kGas, i), pulse_sample(PulseKind::kBrake, i));
    EXPECT_EQ(pulse_sample(PulseKind::kGas, 42 + i), pulse_sample(PulseKind::kBrake, i));
  }
  for (std::uint64_t i = 24; i < 42; ++i) {
    EXPECT_EQ(pulse_sample(PulseKind::kGas, i), 0.0);
  }
  // Middle of the brake burst: envelope 1 and carrier cos(0).
  EXPECT_NEAR(pulse_sample(PulseKind::kSlip, 20),
              std::pow(std::sin(std::numbers::pi * 20.5 / 42), 2) *
                  std::cos(6 * std::numbers::pi * (20.5 / 42 - 0.5)),
              1e-15);
}

TEST(PulseSlots, GasCueOccupiesItsSlotFor66StepsThenFrees) {
  PulseSlots slots{};
  ASSERT_TRUE(queue_pulse(slots, PulseKind::kGas, 100.0, 0.1));
  int audible = 0;
  for (int step = 0; step < 66; ++step) {
    EXPECT_TRUE(any_pulse_busy(slots));
    if (play_pulses(slots, 100.0 + step) != 0.0) {
      ++audible;
    }
  }
  // 48 is the two 24-step brake bursts, so every burst sample is non-zero and only the 18-step
  // pause is silent.
  EXPECT_EQ(audible, 48);
  EXPECT_FALSE(any_pulse_busy(slots));
}

TEST(PulseSlots, FifthPulseIsDroppedAndBadAmplitudesNeverQueue) {
  PulseSlots slots{};
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(queue_pulse(slots, PulseKind::kSlip, 0.0, 0.05));
  }
  // Four slip pulses fill every slot, so the fifth is refused whatever its kind.
  EXPECT_FALSE(queue_pulse(slots, PulseKind::kBrake, 0.0, 0.05));
  PulseSlots empty{};
  EXPECT_FALSE(queue_pulse(empty, PulseKind::kBrake, 0.0, 0.0));
  EXPECT_FALSE(queue_pulse(empty, PulseKind::kBrake, 0.0, kNaN));
  EXPECT_FALSE(queue_pulse(empty, PulseKind::kBrake, 0.0, kInf));
  EXPECT_FALSE(any_pulse_busy(empty));
}

TEST(PulseSlots, PulseDueAHairAfterTheStepAlreadyPlays) {
  PulseSlots slots{};
  // A due time 0.0000005 ms past the step still plays at 10.0, while one 0.01 ms late waits and
  // leaves the index at 0.
  queue_pulse(slots, PulseKind::kBrake, 10.0000005, 0.1);
  play_pulses(slots, 10.0);
  EXPECT_EQ(slots[0].index, 1U);
  PulseSlots later{};
  queue_pulse(later, PulseKind::kBrake, 10.01, 0.1);
  EXPECT_EQ(play_pulses(later, 10.0), 0.0);
  EXPECT_EQ(later[0].index, 0U);
}

TEST(PulseAmplitude, BoundedByLevelUnitAndCap) {
  // In these cases the result never passes 0.15. A zero or NaN cap, an infinite level or unit, or
  // a negative unit all give 0.
  EXPECT_DOUBLE_EQ(pulse_amplitude(0.5, 0.075, 1.0), 0.05625);
  EXPECT_DOUBLE_EQ(pulse_amplitude(3.0, 0.12, 0.4), 0.12);  // min(0.36, 0.15, 0.12)
  EXPECT_DOUBLE_EQ(pulse_amplitude(2.0, 0.12, 1.0), 0.15);
  EXPECT_EQ(pulse_amplitude(1.0, 0.075, 0.0), 0.0);
  EXPECT_EQ(pulse_amplitude(1.0, 0.075, kNaN), 0.0);
  EXPECT_EQ(pulse_amplitude(1.0, kInf, 1.0), 0.0);
  EXPECT_EQ(pulse_amplitude(kInf, 0.075, 1.0), 0.0);
  EXPECT_EQ(pulse_amplitude(1.0, -1.0, 1.0), 0.0);
}

}  // namespace
}  // namespace vxf
