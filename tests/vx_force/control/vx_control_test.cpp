#include "vx_force/control/vx_control.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/json_writer.hpp"
#include "base/log.hpp"
#include "support/appdata/temp_appdata.hpp"
#include "support/shell/scripted_core.hpp"
#include "vx_force/loop/stand_in_loop.hpp"
#include "vx_force/shared/stop_vx_force.hpp"

namespace tolvek::vx {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using testing::HasSubstr;
using testing::Not;

// Plays the force loop's start: counts starts and fails when told to.
class RecordingStarter final : public ForceLoopStarter {
 public:
  Result<Unit> start(std::shared_ptr<VxShared> shared) override {
    ++starts;
    started_with = std::move(shared);
    if (failure) return Failure{*failure};
    return Unit{};
  }
  int starts = 0;
  std::shared_ptr<VxShared> started_with;
  std::optional<std::string> failure;
};

// The core's /api/vx_force is the scripted core's: answers from a script
// (the last answer repeats, {} before there is one), every report kept.
struct ControlFixture {
  ControlFixture() { reset_log(); }
  std::string log() { return test::read_file(appdata.log_file()); }

  void answer(Result<std::string> answer) {
    std::lock_guard hold(core.mutex);
    core.vx_answers.push_back(std::move(answer));
  }
  // Replaces whatever is left of the script.
  void always(std::string body) {
    std::lock_guard hold(core.mutex);
    core.vx_answers.assign(1, std::move(body));
  }
  // Every report received, as written.
  std::vector<std::string> received() {
    std::lock_guard hold(core.mutex);
    std::vector<std::string> texts;
    for (const auto& report : core.vx_reports) texts.push_back(write_json(report));
    return texts;
  }
  // The report of the latest request.
  json last_report() {
    std::lock_guard hold(core.mutex);
    return core.vx_reports.empty() ? json(nullptr) : core.vx_reports.back();
  }

  test::TempAppData appdata;
  test::FakeClock clock;
  test::ScriptedCore core{clock};
  std::shared_ptr<VxShared> shared = std::make_shared<VxShared>();
  RecordingStarter starter;
  VxControl control{shared, starter, core};
};

VxStatus fault_status(std::string detail) {
  VxStatus status;
  status.state = loop_state_label(LoopState::fault);
  status.reason = code_of(FfbStatus::panic);
  status.detail = std::move(detail);
  return status;
}

TEST(VxControl, ACoreThatAsksForNothingGetsTheOffFormEverySecond) {
  ControlFixture f;
  for (int turn = 0; turn < 3; ++turn) EXPECT_EQ(f.control.turn(), milliseconds{1000});
  EXPECT_EQ(f.received(), std::vector<std::string>(3, R"({"state":"off"})"));
  EXPECT_EQ(f.starter.starts, 0);
  // The first answer settles the settings the loop reads.
  EXPECT_EQ(f.shared->detail_milli.load(), 1000U);
  EXPECT_EQ(f.log(), "");
}

TEST(VxControl, StoresTheAnswerAndStartsALoopWhenAskedThenReportsItFully) {
  ControlFixture f;
  f.always(R"({"run":true,"drive":true,"cap":0.5,"mode":"fast","car":"Car","detail":0.5})");
  f.shared->stuck = true;
  EXPECT_EQ(f.control.turn(), milliseconds{200});
  EXPECT_EQ(f.starter.starts, 1);
  EXPECT_EQ(f.starter.started_with, f.shared);
  EXPECT_TRUE(f.shared->active.load());
  EXPECT_FALSE(f.shared->stuck.load());
  EXPECT_TRUE(f.shared->run.load() && f.shared->drive.load());
  EXPECT_EQ(f.shared->cap_milli.load(), 500U);
  EXPECT_EQ(f.shared->detail_milli.load(), 500U);
  EXPECT_EQ(f.shared->mode.load(), 2);
  EXPECT_EQ((*f.shared->car.lock())->name, "Car");
  const VxStatus starting = *f.shared->status.lock();
  EXPECT_EQ(starting.state, "starting");
  EXPECT_EQ(starting.cap, 0.5);
  EXPECT_EQ(starting.reason, kNoReason);
  EXPECT_THAT(f.log(), HasSubstr("] ZU Viziz: on\n"));

  // While the loop is active: the full report, no second start, shorter pauses.
  EXPECT_EQ(f.control.turn(), milliseconds{200});
  EXPECT_EQ(f.starter.starts, 1);
  const json report = f.last_report();
  EXPECT_EQ(report["state"], "starting");
  EXPECT_EQ(report["cap"], 0.5);
  EXPECT_EQ(report["mode"], "mirror");  // the status's mode, not the setting's
  EXPECT_TRUE(report["measure"].is_null());
  EXPECT_EQ(report["sent"], json::array());
}

TEST(VxControl, AFaultStaysUntilAnAnswerWithRunFalse) {
  ControlFixture f;
  *f.shared->status.lock() = fault_status("boom");
  f.always(R"({"run":true})");
  for (int turn = 0; turn < 3; ++turn) {
    EXPECT_EQ(f.control.turn(), milliseconds{1000});
    const json report = f.last_report();
    EXPECT_EQ(report["state"], "fault");
    EXPECT_EQ(report["reason"], "panic");
    EXPECT_EQ(report["detail"], "boom");
  }
  EXPECT_EQ(f.starter.starts, 0);

  f.always(R"({"run":false})");
  f.control.turn();
  EXPECT_EQ(f.shared->status.lock()->state, "off");
  f.always(R"({"run":true})");
  f.control.turn();
  EXPECT_EQ(f.received().back(), R"({"state":"off"})");
  EXPECT_EQ(f.starter.starts, 1);
}

TEST(VxControl, AStopRequestKeepsEveryLoopFromStartingForGood) {
  ControlFixture f;
  SteadyLoopClock clock;
  stop_vx_force(*f.shared, clock);
  f.always(R"({"run":true,"cap":0.25})");
  for (int turn = 0; turn < 3; ++turn) EXPECT_EQ(f.control.turn(), milliseconds{1000});
  EXPECT_EQ(f.starter.starts, 0);
  EXPECT_FALSE(f.shared->active.load());
  // Settings are still taken and reports still sent.
  EXPECT_EQ(f.shared->cap_milli.load(), 250U);
  EXPECT_TRUE(f.shared->run.load());
  EXPECT_EQ(f.received().size(), 3U);
  EXPECT_THAT(f.log(), Not(HasSubstr("ZU Viziz: on")));
}

// The shell takes a returned `stop_vx_force` for a stopped loop, so once it
// has returned no loop may start, wherever in a turn the stop request lands.
TEST(VxControl, NoLoopStartsOnceStopVxForceHasReturned) {
  // Its loops end as soon as they start.
  class EndingStarter final : public ForceLoopStarter {
   public:
    Result<Unit> start(std::shared_ptr<VxShared> shared) override {
      if (stop_returned) ++late_starts;
      shared->active = false;
      return Unit{};
    }
    std::atomic<bool> stop_returned{false};
    int late_starts = 0;
  };
  // The real clock with polls that only yield, so a round takes no 5 ms.
  class QuickPolls final : public LoopClock {
   public:
    Instant now() override { return std::chrono::steady_clock::now(); }
    void sleep_for(std::chrono::milliseconds) override { std::this_thread::yield(); }
  };
  ControlFixture f;
  f.always(R"({"run":true})");
  EndingStarter starter;
  constexpr int kRounds = 300;
  std::mt19937 random(7);
  std::uniform_int_distribution<int> delay_us(0, 150);
  // One stopper for every round (starting a thread can take milliseconds),
  // set off by `started` at a random moment of the round's turn.
  std::shared_ptr<VxShared> shared;
  std::chrono::steady_clock::time_point stop_at;
  std::atomic<int> started{-1};
  std::atomic<int> stopped{-1};
  std::thread stopper([&] {
    for (int round = 0; round < kRounds; ++round) {
      started.wait(round - 1);
      while (std::chrono::steady_clock::now() < stop_at) {
      }
      QuickPolls clock;
      stop_vx_force(*shared, clock);
      starter.stop_returned = true;
      stopped = round;
      stopped.notify_one();
    }
  });
  for (int round = 0; round < kRounds; ++round) {
    shared = std::make_shared<VxShared>();
    starter.stop_returned = false;
    stop_at = std::chrono::steady_clock::now() + std::chrono::microseconds(delay_us(random));
    VxControl control(shared, starter, f.core);
    started = round;
    started.notify_one();
    control.turn();
    stopped.wait(round - 1);
  }
  stopper.join();
  EXPECT_EQ(starter.late_starts, 0);
}

TEST(VxControl, ALoopThatCannotStartIsLoggedReportedOffAndTriedAgain) {
  ControlFixture f;
  f.starter.failure = "Resource temporarily unavailable";
  f.always(R"({"run":true,"cap":1})");
  EXPECT_EQ(f.control.turn(), milliseconds{1000});
  EXPECT_FALSE(f.shared->active.load());
  EXPECT_EQ(f.shared->status.lock()->state, "starting");
  EXPECT_THAT(f.log(), HasSubstr("] ZU Viziz: on\n"));
  EXPECT_THAT(f.log(), HasSubstr("] ZU Viziz: could not start (Resource temporarily unavailable)\n"));

  f.starter.failure.reset();
  EXPECT_EQ(f.control.turn(), milliseconds{200});
  EXPECT_EQ(f.received().back(), R"({"state":"off"})");
  EXPECT_EQ(f.starter.starts, 2);
  EXPECT_TRUE(f.shared->active.load());
}

TEST(VxControl, AFailedExchangeChangesNothingAndSaysNothing) {
  ControlFixture f;
  f.answer(std::string(R"({"run":false,"cap":0.3,"detail":2})"));
  f.answer(Failure{"http://127.0.0.1:47811/api/vx_force: status code 500"});
  f.answer(std::string(R"({"run":true,"cap":0.9)"));
  f.answer(std::string(""));
  f.answer(std::string(R"({"run":true,"cap":1e999})"));
  f.control.turn();
  for (int turn = 0; turn < 4; ++turn) {
    EXPECT_EQ(f.control.turn(), milliseconds{1000});
    EXPECT_EQ(f.shared->cap_milli.load(), 300U);
    EXPECT_EQ(f.shared->detail_milli.load(), 2000U);
    EXPECT_FALSE(f.shared->run.load());
  }
  EXPECT_EQ(f.starter.starts, 0);
  EXPECT_EQ(f.log(), "");

  // No core at all.
  HttpCoreLink nobody("http://127.0.0.1:1");
  VxControl unreachable(f.shared, f.starter, nobody);
  EXPECT_EQ(unreachable.turn(), milliseconds{1000});
  EXPECT_EQ(f.shared->cap_milli.load(), 300U);
}

TEST(VxControl, TheStandInLoopRunsUntilTheCoreStopsAskingForIt) {
  ControlFixture f;
  ThreadForceLoopStarter starter([](const std::shared_ptr<VxShared>& shared) {
    SteadyLoopClock clock;
    stand_in_force_loop(shared, clock);
  });
  VxControl control(f.shared, starter, f.core);
  f.always(R"({"run":true,"cap":0.75,"mode":"hz360"})");
  control.turn();
  ASSERT_TRUE(f.shared->active.load());
  while (f.shared->status.lock()->state != "measuring") std::this_thread::yield();
  control.turn();
  const json report = f.last_report();
  EXPECT_EQ(report["state"], "measuring");
  EXPECT_EQ(report["cap"], 0.75);
  EXPECT_EQ(report["mode"], "hz360");
  EXPECT_GT(f.shared->heartbeat_us.load(), 0U);

  f.always(R"({"run":false})");
  control.turn();
  while (f.shared->active.load()) std::this_thread::yield();
  EXPECT_EQ(f.shared->status.lock()->state, "off");
  EXPECT_EQ(control.turn(), milliseconds{1000});
  EXPECT_EQ(f.received().back(), R"({"state":"off"})");
}

TEST(VxControl, StopVxForceEndsARunningStandInLoop) {
  auto shared = std::make_shared<VxShared>();
  shared->run = true;
  shared->active = true;
  std::thread loop([shared] {
    SteadyLoopClock clock;
    stand_in_force_loop(shared, clock);
  });
  SteadyLoopClock clock;
  stop_vx_force(*shared, clock);
  EXPECT_FALSE(shared->active.load());
  EXPECT_EQ(shared->status.lock()->state, "off");
  loop.join();
}

}  // namespace
}  // namespace tolvek::vx
