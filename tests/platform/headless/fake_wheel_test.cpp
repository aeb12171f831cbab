/*
 * Tests the fake wheel's record of calls. Each step through its input, controller and effect is
 * kept with the time the injected clock gives. take_steps hands the kept steps over and clears
 * them, and fake_wheel_summary turns a list of steps into one status line.
 */
#include "platform/headless/fake_wheel.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/headless/fake_wheel_report.hpp"

namespace tolvek {
namespace {

// Takes the fake wheel's only controller and creates its force effect, as
// the force loop does.
struct TakenWheel {
  // Each value() call assumes the step succeeded. attach comes first so that attached() has a
  // controller for open to take.
  explicit TakenWheel(std::shared_ptr<FakeWheel> fake) : wheel(std::move(fake)) {
    wheel->attach("Fake Wheel", ControllerKind::kDriving);
    input = wheel->connect().value();
    controller = input->open(input->attached().value().front()).value();
    effect = controller->create_constant_force(std::chrono::milliseconds(100)).value();
  }
  std::shared_ptr<FakeWheel> wheel;
  std::unique_ptr<FfbInput> input;
  std::shared_ptr<FfbController> controller;
  std::unique_ptr<FfbEffect> effect;
};

// The demo's reader takes the steps every second, so a long run holds only
// the steps since the last take.
TEST(FakeWheel, TakingTheStepsHandsThemOverAndForgetsThem) {
  double now = 0.0;
  // The clock reads now by reference, so each write is stamped with the loop index.
  TakenWheel taken(std::make_shared<FakeWheel>([&] { return now; }));
  for (int i = 0; i < 1000; ++i) {
    now = i;
    ASSERT_TRUE(taken.effect->write(i));
  }
  const std::vector<FakeWheelStep> first = taken.wheel->take_steps();
  // The thousand writes plus the four setup steps listed.
  EXPECT_EQ(first.size(), 1000U + 4U);  // connect, attached, open, create_effect
  EXPECT_TRUE(taken.wheel->steps().empty());
  // Taking the steps clears the record but not the wheel's state: force_at still finds the last
  // write.
  EXPECT_EQ(taken.wheel->force_at("Fake Wheel", 999.0), 999) << "the force played is kept";

  ASSERT_TRUE(taken.effect->write(-5));
  const std::vector<FakeWheelStep> second = taken.wheel->take_steps();
  ASSERT_EQ(second.size(), 1U);
  EXPECT_EQ(second.front().magnitude, -5);
}

TEST(FakeWheel, TheSummaryCountsTheWritesAmongTheStepsGiven) {
  struct Case {
    std::vector<FakeWheelStep> steps;
    std::string summary;
  };
  const FakeWheelStep acquire{0.0, "Fake Wheel", "acquire", std::nullopt, true};
  const auto write = [](std::int32_t magnitude) {
    return FakeWheelStep{0.0, "Fake Wheel", "write", magnitude, true};
  };
  // Steps with no writes read as idle. Three writes report their count, the last magnitude 40 and
  // the range -1200..300.
  for (const Case& c : {Case{{}, "fake wheel: idle"}, Case{{acquire}, "fake wheel: idle"},
                        Case{{acquire, write(300), write(-1200), write(40)},
                             "fake wheel: 3 writes in the last second, force 40 (-1200..300)"}}) {
    EXPECT_EQ(fake_wheel_summary(c.steps), c.summary);
  }
}

}  // namespace
}  // namespace tolvek
