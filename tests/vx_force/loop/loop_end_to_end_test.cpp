// The force loop with real threads and processes: a core on 127.0.0.1 asks
// for it, the simulator stand-in program replays a recording, the fake
// wheel receives the force, and a stop request ends it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/json_reader.hpp"
#include "base/log.hpp"
#include "platform/headless/fake_wheel.hpp"
#include "platform/headless/headless_hidden_windows.hpp"
#include "platform/linux/linux_child_processes.hpp"
#include "platform/linux/posix_shared_objects.hpp"
#include "support/appdata/temp_appdata.hpp"
#include "support/force_loop/end_to_end_checks.hpp"
#include "support/http/http_server.hpp"
#include "support/telemetry/recording.hpp"
#include "vx_force/control/vx_control.hpp"
#include "vx_force/loop/force_loop_body.hpp"
#include "vx_force/shared/now_ms.hpp"
#include "vx_force/shared/stop_vx_force.hpp"
#include "vx_force/timing/system_force_clock.hpp"

namespace tolvek::vx {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::HasSubstr;

// The core's /api/vx_force: asks for the loop and keeps every report.
class DrivingCore {
 public:
  DrivingCore()
      : server_([this](httplib::Server& server) {
          server.Post("/api/vx_force", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard hold(mutex_);
            reports_.push_back(read_json<json>(request.body).value()["report"]);
            response.set_content(R"({"run": true, "drive": true, "cap": 0.8, "mode": "mirror"})",
                                 "application/json");
          });
        }) {}

  std::vector<json> reports() {
    std::lock_guard hold(mutex_);
    return reports_;
  }
  std::string base_url() const { return server_.base_url(); }

 private:
  std::mutex mutex_;
  std::vector<json> reports_;
  test::TestHttpServer server_;
};

TEST(ForceLoopEndToEnd, ARecordingReplayedByTheSimulatorDrivesTheWheelUntilStopped) {
  test::TempAppData appdata;
  reset_log();
  const std::string suffix = "loop-" + std::to_string(::getpid());
  const IrsdkNames names{"Local\\TolvekTestMemory-" + suffix, "Local\\TolvekTestEvent-" + suffix};
  const std::string recording_file = vxtest::telemetry_path("w13-redbullring-disk.ibt");
  const auto recording = vxtest::Recording::load(recording_file);
  ASSERT_TRUE(recording);
  const std::vector<vxf::TelemetrySnapshot> recorded = vxtest::read_ticks(*recording);

  // The recording carries no force-feedback, garage or replay flag: the
  // stand-in declares them, the simulator's own force feedback off.
  LinuxChildProcesses processes;
  auto spawned = processes.spawn(SIMULATOR_STAND_IN_PROGRAM,
                                 {"--memory", names.memory, "--event", names.event, "--recording",
                                  recording_file, "--add", "SteeringFFBEnabled=0", "--add", "IsInGarage=0",
                                  "--add", "IsReplayPlaying=0", "--set", "IsOnTrack=1"});
  ASSERT_TRUE(spawned.ok()) << spawned.error();
  SpawnedChild& stand_in = spawned.value();
  auto ready = stand_in.events->next();
  ASSERT_TRUE(ready && ready->text == "ready\n");

  auto wheel = std::make_shared<FakeWheel>([] { return now_ms(); });
  wheel->attach("Fake Wheel", ControllerKind::kDriving);
  ForceServices force{std::make_shared<PosixSharedObjects>(),    wheel,
                      std::make_shared<HeadlessHiddenWindows>(), std::make_shared<SystemForceClock>(),
                      [] { return make_deadline_timer(); },      names};
  auto shared = std::make_shared<VxShared>();
  DrivingCore core;
  ThreadForceLoopStarter starter(force_loop_body(force));
  HttpCoreLink link(core.base_url());
  VxControl control(shared, starter, link);
  test::ControlTurns control_turns(control);

  // Two seconds of driving: past the fade-in, with the report every 200 ms.
  EXPECT_TRUE(test::eventually([&] { return test::driving_steadily(*shared, *wheel); }));
  const VxStatus driving = *shared->status.lock();
  EXPECT_TRUE(test::follows_recorded_torque(driving.sent, recorded, wheel->steps_named("write")));

  // The core hears the loop in the report's form.
  EXPECT_TRUE(test::eventually([&] {
    const auto reports = core.reports();
    return !reports.empty() && reports.back().value("state", "") == "driving";
  }));
  const json report = core.reports().back();
  EXPECT_EQ(report["wheel"], "Fake Wheel");
  EXPECT_EQ(report["iracing"], true);
  EXPECT_TRUE(report["measure"].is_object());
  EXPECT_TRUE(report["feel"].is_object());

  // Closing: the stop request ends the loop well within its 300 ms.
  SteadyLoopClock clock;
  const auto asked = std::chrono::steady_clock::now();
  stop_vx_force(*shared, clock);
  const auto waited = std::chrono::steady_clock::now() - asked;
  EXPECT_LT(waited, 300ms);
  const std::string log = test::read_file(appdata.log_file());
  EXPECT_TRUE(test::stopped_and_let_go(*shared, *wheel, log));
  EXPECT_THAT(log, HasSubstr("ZU Viziz: on"));

  control_turns.stop();
  (void)stand_in.handle->write("stop\n");
  while (stand_in.events->next()) {
  }
  // The companion threads saw the stop flag within one of their waits.
  std::this_thread::sleep_for(150ms);
}

}  // namespace
}  // namespace tolvek::vx
