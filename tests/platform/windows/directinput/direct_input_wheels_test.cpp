// DirectInput as Wine offers it: no force-feedback device is attached, so the
// candidate steps run against the system mouse, which DirectInput opens like
// any controller but which refuses exclusive background use and forces.
#include "platform/windows/directinput/direct_input_wheels.hpp"

#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <variant>

#include "../test_window.hpp"
#include "platform/windows/directinput/direct_input_force_feedback_devices.hpp"
#include "platform/windows/directinput/direct_input_values.hpp"

namespace tolvek {
namespace {

// A failure text ends in the failing code in hexadecimal: after the system's
// description in parentheses, or alone.
bool ends_in_code(const std::string& text) {
  static const std::regex code(R"((.+ \(0x8[0-9A-F]{7}\))|(0x8[0-9A-F]{7}))");
  return std::regex_match(text, code);
}

class DirectInputWheelsTest : public testing::Test {
 protected:
  void SetUp() override {
    auto connected = wheels.connect();
    ASSERT_TRUE(connected) << connected.error();
    input = std::move(connected.value());
  }

  std::shared_ptr<FfbController> open_mouse() {
    auto opened = input->open(FfbControllerInfo{"Mouse", guid_text(GUID_SysMouse), ControllerKind::kOther});
    EXPECT_TRUE(opened) << opened.error();
    return opened ? opened.value() : nullptr;
  }

  DirectInputWheels wheels;
  std::unique_ptr<FfbInput> input;
};

TEST_F(DirectInputWheelsTest, NoForceFeedbackControllerIsAttached) {
  auto listed = input->attached();
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_TRUE(listed.value().empty());
  // Connecting again, as every attempt to take the wheel does, works as well.
  auto again = wheels.connect();
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(again.value()->attached().ok());
}

TEST(DirectInputForceFeedbackDevices, ListIsEmptyNotAnError) {
  DirectInputForceFeedbackDevices devices;
  const auto list = devices.attached();
  ASSERT_TRUE(list) << list.error();
  EXPECT_TRUE(list.value().empty());
}

// The force loop's thread joins the multithreaded apartment, so the watchdog
// may use the same device; a thread in a single-threaded apartment stays there.
TEST(DirectInputApartment, ThreadsThatUseDirectInputAreInAnApartment) {
  struct Case {
    const char* name;
    bool single_threaded_first;
    bool multithreaded;
  };
  const Case cases[] = {{"plain thread", false, true}, {"window thread", true, false}};
  for (const Case& c : cases) {
    std::thread user([&c] {
      if (c.single_threaded_first) {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
      }
      DirectInputWheels wheels;
      auto input = wheels.connect();
      ASSERT_TRUE(input) << input.error();
      EXPECT_TRUE(input.value()->attached().ok());
      APTTYPE type{};
      APTTYPEQUALIFIER qualifier{};
      ASSERT_EQ(CoGetApartmentType(&type, &qualifier), S_OK) << c.name;
      EXPECT_EQ(type == APTTYPE_MTA, c.multithreaded) << c.name << " " << type;
      input.value().reset();
      if (c.single_threaded_first) CoUninitialize();
    });
    user.join();
  }
}

TEST_F(DirectInputWheelsTest, OpeningWhatIsNoDeviceFailsWithAText) {
  auto not_an_instance =
      input->open(FfbControllerInfo{"Wheel", "/dev/input/event3", ControllerKind::kDriving});
  ASSERT_FALSE(not_an_instance);
  EXPECT_EQ(not_an_instance.error(), "not a device instance: /dev/input/event3");

  const GUID unknown = {0x0BADF00D, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
  auto absent = input->open(FfbControllerInfo{"Wheel", guid_text(unknown), ControllerKind::kDriving});
  ASSERT_FALSE(absent);
  EXPECT_TRUE(ends_in_code(absent.error())) << absent.error();
}

TEST_F(DirectInputWheelsTest, StepsADeviceRefusesGiveTheCodeInHex) {
  test::TestWindow window;
  ASSERT_NE(window.native(), 0u);
  const auto mouse = open_mouse();
  ASSERT_TRUE(mouse);
  // The mouse has an X axis, so the wheel's data format fits it.
  const auto format = mouse->set_data_format();
  EXPECT_TRUE(format) << format.error();
  const auto exclusive = mouse->set_cooperative_level(window.native());
  ASSERT_FALSE(exclusive);
  EXPECT_TRUE(ends_in_code(exclusive.error())) << exclusive.error();
  const auto acquired = mouse->acquire();
  EXPECT_TRUE(acquired) << acquired.error();
  const auto effect = mouse->create_constant_force(std::chrono::milliseconds(120));
  ASSERT_FALSE(effect);
  EXPECT_TRUE(ends_in_code(effect.error())) << effect.error();
  EXPECT_TRUE(mouse->unacquire());

  const auto keyboard =
      input->open(FfbControllerInfo{"Keyboard", guid_text(GUID_SysKeyboard), ControllerKind::kOther});
  ASSERT_TRUE(keyboard) << keyboard.error();
  // A keyboard has no X axis.
  const auto no_axis = keyboard.value()->set_data_format();
  ASSERT_FALSE(no_axis);
  EXPECT_TRUE(ends_in_code(no_axis.error())) << no_axis.error();
}

// The watchdog keeps its own reference and may stop the forces at any time:
// while the device is held, after the force loop let it go, and as the last
// holder, on its own thread.
TEST_F(DirectInputWheelsTest, StopAllIsHarmlessBeforeAndAfterTheDeviceIsLetGo) {
  auto loop_reference = open_mouse();
  ASSERT_TRUE(loop_reference);
  ASSERT_TRUE(loop_reference->set_data_format());
  ASSERT_TRUE(loop_reference->acquire());
  std::shared_ptr<FfbController> watchdog_reference = loop_reference;

  std::thread watchdog([&watchdog_reference] {
    for (int i = 0; i < 50; ++i) (void)watchdog_reference->stop_all();
  });
  for (int i = 0; i < 50; ++i) {
    (void)loop_reference->unacquire();
    (void)loop_reference->acquire();
  }
  watchdog.join();

  (void)loop_reference->unacquire();
  loop_reference.reset();
  input.reset();
  std::thread late_watchdog([&watchdog_reference] {
    const auto stopped = watchdog_reference->stop_all();
    ASSERT_FALSE(stopped);  // nothing is acquired any more
    EXPECT_TRUE(ends_in_code(stopped.error())) << stopped.error();
    watchdog_reference.reset();  // the last reference: the device is released here
  });
  late_watchdog.join();
  EXPECT_EQ(watchdog_reference, nullptr);
}

}  // namespace
}  // namespace tolvek
