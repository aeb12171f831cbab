/*
 * Tests take_wheel, log_refusal, FfbDevice::write and release_wheel against a FakeWheel that
 * records every step it is asked for and can be told to fail a named step for a named controller.
 * Each test attaches fake controllers, scripts any failures, takes the wheel through a fresh
 * headless hidden window, then checks the TakeResult variant, the recorded step sequence, the
 * VxShared record and the log in the temporary appdata. Refusals run as one parameterised test
 * over cases that each pair a setup with the expected FfbStatus and message.
 */
#include "vx_force/wheel/take_wheel.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "platform/headless/fake_wheel.hpp"
#include "platform/headless/headless_hidden_windows.hpp"
#include "support/appdata/temp_appdata.hpp"

namespace tolvek::vx {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// Builds the comparable form of a step list: a step with no controller, such as "connect" or
// "attached", stays as its bare name, and any other becomes "controller step", so "acquire" on
// Wheel reads "Wheel acquire".
std::vector<std::string> names_of(const std::vector<FakeWheelStep>& steps) {
  std::vector<std::string> names;
  for (const auto& step : steps)
    names.push_back(step.controller.empty() ? step.step : step.controller + " " + step.step);
  return names;
}

class TakeWheelTest : public testing::Test {
 protected:
  void SetUp() override { reset_log(); }

  // Each call creates a new hidden window and passes it, with the fixture's shared record and fake
  // wheel, to take_wheel; value() assumes the headless window was created.
  TakeResult take() {
    auto window = windows.create();
    return take_wheel(shared, *wheel, *window.value());
  }

  std::string log() const { return test::read_file(appdata.log_file()); }

  test::TempAppData appdata;
  // The fake clock in milliseconds: the FakeWheel reads it through the lambda below, so a test
  // moves time by assigning it.
  double now_ms = 100.0;
  std::shared_ptr<FakeWheel> wheel = std::make_shared<FakeWheel>([this] { return now_ms; });
  HeadlessHiddenWindows windows;
  VxShared shared;
};

// Pad is attached before Wheel, yet after "attached" only Wheel steps appear, so the driving
// controller is tried first and Pad is never opened once Wheel succeeds.
TEST_F(TakeWheelTest, TheDrivingDeviceIsTriedFirstAndTakenWithEveryStep) {
  wheel->attach("Pad", ControllerKind::kOther);
  wheel->attach("Wheel", ControllerKind::kDriving);
  TakeResult result = take();
  ASSERT_TRUE(std::holds_alternative<FfbDevice>(result));
  EXPECT_EQ(std::get<FfbDevice>(result).name(), "Wheel");
  EXPECT_THAT(
      names_of(wheel->steps()),
      ElementsAre("connect", "attached", "Wheel open", "Wheel set_data_format", "Wheel set_cooperative_level",
                  "Wheel disable_autocenter", "Wheel acquire", "Wheel create_effect"));
  EXPECT_TRUE(shared.wheel_held);
  EXPECT_NE(*shared.device.lock(), nullptr);
  EXPECT_THAT(log(), HasSubstr("ZU Viziz: wheel taken (Wheel)"));
}

TEST_F(TakeWheelTest, AWheelWithoutAutoCentreIsStillTaken) {
  wheel->attach("Wheel", ControllerKind::kDriving);
  // A failed disable_autocenter does not refuse the wheel, unlike the acquire, open and
  // cooperative-level failures in the refusal cases.
  wheel->fail("disable_autocenter", "Wheel", "not supported");
  EXPECT_TRUE(std::holds_alternative<FfbDevice>(take()));
}

struct RefusalCase {
  std::string name;
  std::function<void(FakeWheel&)> arrange;
  FfbStatus reason;
  std::string message;
};

// Makes gtest print only the case name for a parameter, since the std::function member cannot be
// printed.
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class TakeWheelRefusals : public TakeWheelTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(TakeWheelRefusals, NoWheelTakenGivesTheReasonAndMessage) {
  GetParam().arrange(*wheel);
  TakeResult result = take();
  ASSERT_TRUE(std::holds_alternative<WheelRefusal>(result));
  EXPECT_EQ(std::get<WheelRefusal>(result).reason, GetParam().reason);
  EXPECT_EQ(std::get<WheelRefusal>(result).message, GetParam().message);
  EXPECT_FALSE(shared.wheel_held);
  EXPECT_EQ(*shared.device.lock(), nullptr);
  // Every controller opened for a failed attempt was closed again.
  const auto opens = wheel->steps_named("open");
  EXPECT_EQ(std::count_if(opens.begin(), opens.end(), [](const FakeWheelStep& step) { return step.ok; }),
            static_cast<std::ptrdiff_t>(wheel->steps_named("close").size()));
}

INSTANTIATE_TEST_SUITE_P(
    TakeWheel, TakeWheelRefusals,
    testing::Values(RefusalCase{"NoInputLayer", [](FakeWheel& w) { w.fail("connect", "", "no input layer"); },
                                FfbStatus::no_wheel, "no input layer"},
                    RefusalCase{"ListFails", [](FakeWheel& w) { w.fail("attached", "", "list failed"); },
                                FfbStatus::no_wheel, "list failed"},
                    RefusalCase{"NothingAttached", [](FakeWheel&) {}, FfbStatus::no_wheel,
                                "no force feedback controller attached"},
                    RefusalCase{"EveryDeviceFails",
                                [](FakeWheel& w) {
                                  // Wheel is tried first and fails at acquire, then Pad fails at
                                  // create_effect; the message joins each "name: reason" with "; "
                                  // in that order and the status is wheel_busy, whereas failures
                                  // before any controller is tried give no_wheel.
                                  w.attach("Pad", ControllerKind::kOther);
                                  w.attach("Wheel", ControllerKind::kDriving);
                                  w.fail("acquire", "Wheel", "busy elsewhere");
                                  w.fail("create_effect", "Pad", "no effect");
                                },
                                FfbStatus::wheel_busy, "Wheel: busy elsewhere; Pad: no effect"},
                    RefusalCase{"OpenFails",
                                [](FakeWheel& w) {
                                  w.attach("Wheel", ControllerKind::kDriving);
                                  w.fail("open", "Wheel", "gone");
                                },
                                FfbStatus::wheel_busy, "Wheel: gone"},
                    RefusalCase{"CooperativeLevelFails",
                                [](FakeWheel& w) {
                                  w.attach("Wheel", ControllerKind::kDriving);
                                  w.fail("set_cooperative_level", "Wheel", "other program");
                                },
                                FfbStatus::wheel_busy, "Wheel: other program"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// The first call, with nothing kept, logs; the next two pass the same message as kept and log
// nothing; the different refusal logs again, so the file holds exactly two lines.
TEST_F(TakeWheelTest, TheSameRefusalIsLoggedOnce) {
  const WheelRefusal refusal{FfbStatus::wheel_busy, "Wheel: busy elsewhere"};
  std::optional<std::string> kept;
  for (int attempt = 0; attempt < 3; ++attempt) {
    log_refusal(refusal, kept);
    kept = refusal.message;
  }
  log_refusal(WheelRefusal{FfbStatus::no_wheel, "no force feedback controller attached"}, kept);
  const std::string text = log();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
  EXPECT_THAT(text, HasSubstr("ZU Viziz: wheel not taken, wheel_busy (Wheel: busy elsewhere)"));
  EXPECT_THAT(text, HasSubstr("ZU Viziz: wheel not taken, no_wheel (no force feedback controller attached)"));
}

// With the clock at 100, writing 25000 is clamped to 10000 and the force lasts 120 ms: still 10000
// at 219, 0 at 220; after moving the clock to 200, -25000 gives -10000 up to 319.
TEST_F(TakeWheelTest, WritesAreClampedAndRestartTheEffectForItsDuration) {
  wheel->attach("Wheel", ControllerKind::kDriving);
  TakeResult result = take();
  FfbDevice& device = std::get<FfbDevice>(result);
  ASSERT_TRUE(device.write(25000));
  EXPECT_EQ(wheel->steps_named("write").back().magnitude, 10000);
  EXPECT_EQ(wheel->force_at("Wheel", 100.0 + 119.0), 10000);
  EXPECT_EQ(wheel->force_at("Wheel", 100.0 + 120.0), 0) << "the force ends by itself";
  now_ms = 200.0;
  ASSERT_TRUE(device.write(-25000));
  EXPECT_EQ(wheel->force_at("Wheel", 319.0), -10000);
}

TEST_F(TakeWheelTest, ReleaseClearsTheSharedRecordFirstThenLetsGoInOrder) {
  wheel->attach("Wheel", ControllerKind::kDriving);
  TakeResult result = take();
  std::optional<FfbDevice> held(std::move(std::get<FfbDevice>(result)));
  // Counting the steps before the release lets the slice below hold only the steps the release
  // caused.
  const std::size_t before = wheel->steps().size();
  release_wheel(shared, held);
  EXPECT_FALSE(held);
  EXPECT_FALSE(shared.wheel_held);
  EXPECT_EQ(*shared.device.lock(), nullptr);
  const auto steps = wheel->steps();
  EXPECT_THAT(names_of({steps.begin() + static_cast<std::ptrdiff_t>(before), steps.end()}),
              ElementsAre("Wheel write", "Wheel stop", "Wheel unload", "Wheel unacquire", "Wheel close",
                          "Wheel effect_close"));
  // The first release step writes a magnitude of zero before the effect is stopped.
  EXPECT_EQ(steps[before].magnitude, 0);
}

}  // namespace
}  // namespace tolvek::vx
