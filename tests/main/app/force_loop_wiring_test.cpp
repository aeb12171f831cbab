// The force loop on the application's services: it shares them, so a loop
// that closing gave up on still finds them when it wakes up.
#include "main/app/force_loop_wiring.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/log.hpp"
#include "platform/headless/fake_wheel.hpp"
#include "platform/headless/headless_app.hpp"
#include "platform/headless/headless_hidden_windows.hpp"
#include "platform/shared_memory.hpp"
#include "support/appdata/temp_appdata.hpp"
#include "vx_force/shared/now_ms.hpp"
#include "vx_force/shared/stop_vx_force.hpp"

namespace tolvek {
namespace {

using namespace std::chrono_literals;

// No simulator running: nothing can be opened.
class NoSimulator final : public SharedObjects {
 public:
  std::unique_ptr<SharedView> open_view(std::string_view) override { return nullptr; }
  std::unique_ptr<SharedEvent> open_event(std::string_view) override { return nullptr; }
  std::unique_ptr<SharedMemoryWriter> create_memory(std::string_view, std::uint64_t) override {
    return nullptr;
  }
  std::unique_ptr<SharedEventSignal> create_event(std::string_view) override { return nullptr; }
};

// Where a slow device enumeration holds the loop; owned by the test alone.
class Gate {
 public:
  void pass() {
    std::unique_lock lock(mutex_);
    waiting_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  void wait_for_waiter() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return waiting_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool waiting_ = false;
  bool open_ = false;
};

// An input system whose connection waits at the gate, then uses its own
// members: a destroyed one shows up under AddressSanitizer.
class SlowWheels final : public FfbInputSystem {
 public:
  SlowWheels(std::shared_ptr<Gate> gate, std::shared_ptr<FakeWheel> wheel)
      : gate_(std::move(gate)), wheel_(std::move(wheel)) {}
  Result<std::unique_ptr<FfbInput>> connect() override {
    gate_->pass();
    return wheel_->connect();
  }

 private:
  std::shared_ptr<Gate> gate_;
  std::shared_ptr<FakeWheel> wheel_;
};

struct Services {
  bool simulator = true;
  bool wheels = true;
  bool windows = true;
};

AppHandle app_with(const Services& services, const std::shared_ptr<FfbInputSystem>& wheels) {
  HeadlessOptions options;
  options.on_built = [&](HeadlessApp& app) {
    if (services.simulator) app.provide<SharedObjects>(std::make_shared<NoSimulator>());
    if (services.wheels) app.provide<FfbInputSystem>(wheels);
    if (services.windows) app.provide<HiddenWindows>(std::make_shared<HeadlessHiddenWindows>());
  };
  Result<AppHandle> built = HeadlessPlatform(std::move(options)).build(AppBuilder{});
  EXPECT_TRUE(built.ok());
  return built ? std::move(built).value() : nullptr;
}

TEST(ForceLoopWiring, TheRealLoopOnlyWithAllThreeServices) {
  const auto wheels = std::make_shared<FakeWheel>([] { return vx::now_ms(); });
  struct Case {
    Services services;
    bool real_loop;
  };
  for (const Case& c : {Case{{true, true, true}, true}, Case{{false, true, true}, false},
                        Case{{true, false, true}, false}, Case{{true, true, false}, false}}) {
    const AppHandle app = app_with(c.services, wheels);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(static_cast<bool>(force_loop_of(*app)), c.real_loop)
        << c.services.simulator << c.services.wheels << c.services.windows;
  }
}

TEST(ForceLoopWiring, ALoopStillTakingTheWheelAfterTheApplicationEndedFinishesOnItsServices) {
  test::TempAppData appdata;
  reset_log();
  const auto gate = std::make_shared<Gate>();
  const auto wheel = std::make_shared<FakeWheel>([] { return vx::now_ms(); });
  wheel->attach("Slow Wheel", ControllerKind::kDriving);
  AppHandle app = app_with({}, std::make_shared<SlowWheels>(gate, wheel));
  ASSERT_NE(app, nullptr);
  auto starter = std::make_unique<vx::ThreadForceLoopStarter>(force_loop_of(*app));

  // A preview needs no telemetry: the loop goes straight to taking the wheel.
  auto shared = std::make_shared<vx::VxShared>();
  shared->run = true;
  shared->drive = true;
  shared->cap_milli = 500;
  vx::DemoRequest preview;
  preview.id = 1;
  preview.effect = "kerb";
  preview.level_slots[0] = 1.0;
  preview.level_count = 1;
  *shared->demo.lock() = preview;
  shared->active = true;
  ASSERT_TRUE(starter->start(shared));
  gate->wait_for_waiter();

  // Closing gives up on the loop held in the take; the application goes.
  SteadyLoopClock clock;
  vx::stop_vx_force(*shared, clock);
  EXPECT_TRUE(shared->active) << "the loop is still taking the wheel";
  starter.reset();
  app.reset();

  // The take finishes on the services the loop shares, and the loop ends.
  gate->open();
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (shared->active && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(5ms);
  ASSERT_FALSE(shared->active);
  EXPECT_EQ(shared->status.lock()->state, "off");
  EXPECT_EQ(wheel->steps_named("acquire").size(), 1U);
  EXPECT_EQ(wheel->steps_named("unacquire").size(), 1U) << "the wheel taken late was let go";
}

}  // namespace
}  // namespace tolvek
