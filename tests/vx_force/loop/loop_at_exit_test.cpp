// A force loop that the closing gave up on (its 300 ms wait ran out) goes on
// turning while the process exits: nothing it or its companion threads
// reach may be destroyed by the exit handlers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "platform/deadline_timer.hpp"
#include "platform/headless/fake_wheel.hpp"
#include "platform/headless/headless_hidden_windows.hpp"
#include "platform/linux/posix_shared_objects.hpp"
#include "support/appdata/temp_appdata.hpp"
#include "vx_force/loop/force_loop_body.hpp"
#include "vx_force/shared/now_ms.hpp"
#include "vx_force/timing/system_force_clock.hpp"

namespace tolvek::vx {
namespace {

using namespace std::chrono_literals;

constexpr int kLoopNeverTurned = 3;
constexpr int kLoopStoppedDuringExit = 4;

// Waits until the loop's heartbeat has moved `ms` on from the first one
// seen; ends the process with `failed` when it does not within a generous
// limit.
void wait_for_turns(double ms, int failed) {
  const VxShared& shared = *vx_shared_init();
  const auto give_up = std::chrono::steady_clock::now() + 5s;
  std::uint64_t from = 0;
  for (;;) {
    const std::uint64_t beat = shared.heartbeat_us.load();
    if (from == 0) {
      from = beat;
    } else if (beat >= from + static_cast<std::uint64_t>(ms * 1000.0)) {
      return;
    }
    if (std::chrono::steady_clock::now() > give_up) std::_Exit(failed);
    std::this_thread::sleep_for(1ms);
  }
}

[[noreturn]] void exit_while_a_loop_turns() {
  // Registered before the loop makes anything, so it runs after every exit
  // handler the loop's first steps registered: the loop must keep turning.
  std::atexit([] { wait_for_turns(30.0, kLoopStoppedDuringExit); });

  const std::shared_ptr<VxShared>& shared = vx_shared_init();
  shared->run = true;
  shared->drive = true;
  shared->cap_milli = 1000;
  shared->active = true;
  auto wheel = std::make_shared<FakeWheel>([] { return now_ms(); });
  wheel->attach("Fake Wheel", ControllerKind::kDriving);
  const std::string suffix = std::to_string(::getpid());
  ThreadForceLoopStarter starter(force_loop_body(
      ForceServices{std::make_shared<PosixSharedObjects>(), wheel, std::make_shared<HeadlessHiddenWindows>(),
                    std::make_shared<SystemForceClock>(), [] { return make_deadline_timer(); },
                    IrsdkNames{"Local\\TolvekExitMemory-" + suffix, "Local\\TolvekExitEvent-" + suffix}}));
  if (!starter.start(shared)) std::_Exit(kLoopNeverTurned);
  wait_for_turns(10.0, kLoopNeverTurned);
  std::exit(0);
}

TEST(ForceLoopAtExitDeathTest, ALoopStillTurningWhileTheProcessExitsIsUnharmed) {
  // A child of its own, started afresh: the clock and the other process-wide
  // objects are first made there, after the test's exit handler.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  test::TempAppData appdata;
  EXPECT_EXIT(exit_while_a_loop_turns(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tolvek::vx
