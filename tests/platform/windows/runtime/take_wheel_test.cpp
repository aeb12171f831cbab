// The force loop's wheel-taking steps on the Windows services, under Wine,
// where DirectInput lists no force-feedback controller.
#include "vx_force/wheel/take_wheel.hpp"

#include <gtest/gtest.h>

#include <variant>

#include "../test_window.hpp"
#include "platform/windows/directinput/direct_input_wheels.hpp"

namespace tolvek::vx {
namespace {

TEST(TakeWheelOnWindows, NoForceFeedbackControllerMeansNoWheel) {
  VxShared shared;
  DirectInputWheels wheels;
  test::TestWindow window;
  ASSERT_NE(window.native(), 0u);
  bool counted_as_held = false;
  TakeResult taken = take_wheel(shared, wheels, window, [&] { counted_as_held = true; });
  const auto* refusal = std::get_if<WheelRefusal>(&taken);
  ASSERT_NE(refusal, nullptr);
  EXPECT_EQ(refusal->reason, FfbStatus::no_wheel);
  EXPECT_EQ(refusal->message, "no force feedback controller attached");
  EXPECT_EQ(ffb_status_word(code_of(refusal->reason)), "no_wheel");
  EXPECT_FALSE(counted_as_held);
  EXPECT_FALSE(shared.wheel_held);
  EXPECT_EQ(*shared.device.lock(), nullptr);

  // The next attempt, 2 s later, finds the same.
  TakeResult again = take_wheel(shared, wheels, window);
  ASSERT_TRUE(std::holds_alternative<WheelRefusal>(again));
  EXPECT_EQ(std::get<WheelRefusal>(again).message, refusal->message);
}

}  // namespace
}  // namespace tolvek::vx
