/*
 * Tests on_wheel_lost, which drops the held device and clears the shared record, then decides
 * whether the loss counts toward the limit and whether the force loop ends. Each lose() takes the
 * wheel anew through take_wheel and reports a loss at a chosen time, with losses kept in the
 * fixture's EventTimes across calls. The cases pin the one-minute window, the 2000 ms retry delay
 * and the 3000 ms grace after a preview.
 */
#include "vx_force/wheel/wheel_loss.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/log.hpp"
#include "platform/headless/fake_wheel.hpp"
#include "platform/headless/headless_hidden_windows.hpp"
#include "support/appdata/temp_appdata.hpp"
#include "vx_force/wheel/take_wheel.hpp"

namespace tolvek::vx {
namespace {

using testing::HasSubstr;

class WheelLossTest : public testing::Test {
 protected:
  void SetUp() override {
    reset_log();
    wheel->attach("Wheel", ControllerKind::kDriving);
  }

  // Takes the wheel and loses it at `now_ms`.
  WheelLoss lose(double now_ms, const PreviewNearby& preview = {}) {
    auto window = windows.create();
    TakeResult taken = take_wheel(shared, *wheel, *window.value());
    std::optional<FfbDevice> held(std::move(std::get<FfbDevice>(taken)));
    WheelLoss loss = on_wheel_lost(shared, held, events, now_ms, preview, "device unplugged");
    EXPECT_FALSE(held);
    EXPECT_FALSE(shared.wheel_held);
    EXPECT_EQ(*shared.device.lock(), nullptr);
    return loss;
  }

  test::TempAppData appdata;
  // The fake wheel's clock stays at 0; loss times are passed to on_wheel_lost directly instead.
  std::shared_ptr<FakeWheel> wheel = std::make_shared<FakeWheel>([] { return 0.0; });
  HeadlessHiddenWindows windows;
  VxShared shared;
  EventTimes events;
};

// Losses at 0, 10000 and 20000 each ask for a new take 2000 ms later; the fourth at 59999 is still
// within a minute of the first, so it ends the loop.
TEST_F(WheelLossTest, TheFourthCountedLossWithinAMinuteEndsTheLoop) {
  for (double at : {0.0, 10000.0, 20000.0}) {
    const WheelLoss loss = lose(at);
    EXPECT_FALSE(loss.ends_loop);
    EXPECT_EQ(loss.next_take_ms, at + 2000.0);
  }
  const WheelLoss fourth = lose(59999.0);
  EXPECT_TRUE(fourth.ends_loop);
  EXPECT_EQ(fourth.message, "device unplugged");
  const std::string log = test::read_file(appdata.log_file());
  EXPECT_THAT(log, HasSubstr("ZU Viziz: wheel lost (device unplugged); taking it again"));
}

TEST_F(WheelLossTest, LossesAMinuteOldNoLongerCount) {
  for (double at : {0.0, 10000.0, 20000.0}) ASSERT_FALSE(lose(at).ends_loop);
  // At 60000 the loss at 0 drops out of the window, leaving three events: 10000, 20000 and 60000.
  EXPECT_FALSE(lose(60000.0).ends_loop) << "the loss at 0 is exactly a minute old";
  EXPECT_EQ(events.size(), 3U);
}

TEST_F(WheelLossTest, LossesAroundAPreviewAreNotCounted) {
  struct Case {
    const char* name;
    PreviewNearby preview;
    bool counted;
  };
  // A preview that ended at 97001 is 2999 ms before the loss at 100000, inside the grace; 97000 is
  // 3000 ms before and counts.
  for (const Case& c :
       {Case{"preview playing", {true, std::nullopt}, false},
        Case{"preview ended 2999 ms ago", {false, 97001.0}, false},
        Case{"preview ended 3000 ms ago", {false, 97000.0}, true}, Case{"no preview", {}, true}}) {
    // Events are reset per case and three losses at 99000 are added, so a counted loss is the
    // fourth within a minute and ends the loop, which is why ends_loop must equal counted.
    EventTimes fresh;
    events = fresh;
    for (int i = 0; i < 3; ++i) events.add(99000.0);
    const WheelLoss loss = lose(100000.0, c.preview);
    EXPECT_EQ(loss.counted, c.counted) << c.name;
    EXPECT_EQ(loss.ends_loop, c.counted) << c.name;
  }
}

}  // namespace
}  // namespace tolvek::vx
