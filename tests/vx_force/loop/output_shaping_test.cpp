#include "vx_force/loop/output_shaping.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tolvek::vx {
namespace {

TEST(OutputShaping, StoppingFallsByTheLargerOfCapAndForceOver40msAndStopsAtZero) {
  // A force of 0.8 above a cap of 0.5: the first turn takes 0.8 / 40.
  double output = 0.8;
  output = stopping_output(output, 0.5, 1.0);
  EXPECT_DOUBLE_EQ(output, 0.8 - 0.8 / 40.0);
  int turns = 1;
  while (output != 0.0 && turns < 1000) {
    const double before = output;
    output = stopping_output(output, 0.5, 1.0);
    EXPECT_LT(output, before);
    EXPECT_GE(output, 0.0);
    ++turns;
  }
  EXPECT_EQ(output, 0.0);
  EXPECT_LT(turns, 60);

  // A force at the cap is gone in 40 turns of 1 ms.
  output = 0.5;
  for (int i = 0; i < 39; ++i) output = stopping_output(output, 0.5, 1.0);
  EXPECT_GT(output, 0.0);
  EXPECT_EQ(stopping_output(output, 0.5, 1.0), 0.0);

  // Below the cap the cap sets the pace, and a negative force rises to zero.
  EXPECT_DOUBLE_EQ(stopping_output(-0.2, 0.5, 2.0), -0.2 + 0.5 * 2.0 / 40.0);
  EXPECT_EQ(stopping_output(-0.01, 0.5, 1.0), 0.0);
}

// Whatever the cap, even none (the core dropping the loop sends none), a
// force is gone within 40 x (1 + ln 2) ms: the slope never falls below half
// of full scale per 40 ms.
TEST(OutputShaping, StoppingEndsInBoundedTimeWhateverTheCap) {
  struct Case {
    double cap;
    double force;
    double first_step;  // the fall of the first 1 ms turn
    int turns;          // 1 ms turns until it is 0, give or take one
  };
  for (const Case& c :
       {Case{0.0, 1.0, 1.0 / 40.0, 68}, Case{0.0, -0.3, 0.5 / 40.0, 24}, Case{0.1, 0.1, 0.5 / 40.0, 8},
        Case{0.3, 1.0, 1.0 / 40.0, 68}, Case{1.0, 1.0, 1.0 / 40.0, 40}, Case{0.5, 0.8, 0.8 / 40.0, 59}}) {
    double output = stopping_output(c.force, c.cap, 1.0);
    EXPECT_NEAR(std::fabs(c.force) - std::fabs(output), c.first_step, 1e-12) << c.cap << " " << c.force;
    int turns = 1;
    while (output != 0.0 && turns < 1000) {
      output = stopping_output(output, c.cap, 1.0);
      ++turns;
    }
    EXPECT_NEAR(turns, c.turns, 1) << c.cap << " " << c.force;
  }
}

TEST(OutputShaping, TimeStepsAreBoundedToFiveMilliseconds) {
  EXPECT_EQ(slope_step_ms(0.7), 0.7);
  EXPECT_EQ(slope_step_ms(120.0), 5.0);
  EXPECT_EQ(slope_step_ms(-3.0), 0.0);
  EXPECT_EQ(slope_step_ms(std::nan("")), 0.0);
  // A long pause still moves a stopping force by one 5 ms step only.
  EXPECT_DOUBLE_EQ(stopping_output(0.8, 0.8, 500.0), 0.8 - 0.8 * 5.0 / 40.0);
}

TEST(OutputShaping, FadeInTakesOneSecondOfTurns) {
  double fade = 0.0;
  for (int i = 0; i < 500; ++i) fade = faded_in(fade, 1.0);
  EXPECT_NEAR(fade, 0.5, 1e-9);
  for (int i = 0; i < 600; ++i) fade = faded_in(fade, 1.0);
  EXPECT_EQ(fade, 1.0);
  EXPECT_DOUBLE_EQ(faded_in(0.0, 40.0), 0.005);  // a late turn counts 5 ms
}

TEST(OutputShaping, ShapedOutputFadesCapsAndLimitsTheRise) {
  // Faded to half, within the cap, the rise limited to 0.05 per ms.
  EXPECT_DOUBLE_EQ(shaped_output(0.0, 0.6, 0.5, 1.0, 1.0), 0.05);
  EXPECT_DOUBLE_EQ(shaped_output(0.28, 0.6, 0.5, 1.0, 1.0), 0.3);
  EXPECT_DOUBLE_EQ(shaped_output(0.3, 0.9, 1.0, 0.4, 4.0), 0.4);
  EXPECT_EQ(shaped_output(0.3, std::nan(""), 1.0, 0.4, 1.0), 0.0);  // a fall passes at once
}

}  // namespace
}  // namespace tolvek::vx
