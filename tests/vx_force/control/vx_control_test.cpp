#include "vx_force/control/vx_control.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/json_reader.hpp"
#include "base/log.hpp"
#include "support/appdata/temp_appdata.hpp"
#include "support/http/http_server.hpp"
#include "vx_force/loop/stand_in_loop.hpp"
#include "vx_force/shared/stop_vx_force.hpp"

namespace tolvek::vx {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using testing::HasSubstr;
using testing::Not;

// The core's /api/vx_force: answers from a script (the last answer repeats,
// {} before there is one) and keeps every report it receives.
class ScriptedVxCore {
 public:
  struct Answer {
    int status = 200;
    std::string body;
  };

  ScriptedVxCore()
      : server_([this](httplib::Server& server) {
          server.Post("/api/vx_force", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard hold(mutex_);
            received_.push_back(request.body);
            headers_ok_ = headers_ok_ && request.get_header_value("X-Tolvek") == "1";
            const Answer answer = script_.empty()      ? Answer{200, "{}"}
                                  : script_.size() > 1 ? pop()
                                                       : script_.front();
            response.status = answer.status;
            response.set_content(answer.body, "application/json");
          });
        }) {}

  void answer(std::string body, int status = 200) {
    std::lock_guard hold(mutex_);
    script_.push_back({status, std::move(body)});
  }
  // Replaces whatever is left of the script.
  void always(std::string body, int status = 200) {
    std::lock_guard hold(mutex_);
    script_.assign(1, {status, std::move(body)});
  }
  std::vector<std::string> received() {
    std::lock_guard hold(mutex_);
    return received_;
  }
  // The report of the latest request.
  json last_report() {
    const auto all = received();
    if (all.empty()) return nullptr;
    return read_json<json>(all.back()).value()["report"];
  }
  bool headers_ok() {
    std::lock_guard hold(mutex_);
    return headers_ok_;
  }
  std::string base_url() const { return server_.base_url(); }

 private:
  Answer pop() {
    Answer front = script_.front();
    script_.pop_front();
    return front;
  }

  std::mutex mutex_;
  std::deque<Answer> script_;
  std::vector<std::string> received_;
  bool headers_ok_ = true;
  test::TestHttpServer server_;
};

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

struct ControlFixture {
  ControlFixture() { reset_log(); }
  std::string log() { return test::read_file(appdata.log_file()); }

  test::TempAppData appdata;
  ScriptedVxCore core;
  std::shared_ptr<VxShared> shared = std::make_shared<VxShared>();
  RecordingStarter starter;
  VxControl control{shared, starter, core.base_url()};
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
  EXPECT_EQ(f.core.received(), std::vector<std::string>(3, R"({"report":{"state":"off"}})"));
  EXPECT_TRUE(f.core.headers_ok());
  EXPECT_EQ(f.starter.starts, 0);
  // The first answer settles the settings the loop reads.
  EXPECT_EQ(f.shared->detail_milli.load(), 1000U);
  EXPECT_EQ(f.log(), "");
}

TEST(VxControl, StoresTheAnswerAndStartsALoopWhenAskedThenReportsItFully) {
  ControlFixture f;
  f.core.always(R"({"run":true,"drive":true,"cap":0.5,"mode":"fast","car":"Car","detail":0.5})");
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
  const json report = f.core.last_report();
  EXPECT_EQ(report["state"], "starting");
  EXPECT_EQ(report["cap"], 0.5);
  EXPECT_EQ(report["mode"], "mirror");  // the status's mode, not the setting's
  EXPECT_TRUE(report["measure"].is_null());
  EXPECT_EQ(report["sent"], json::array());
}

TEST(VxControl, AFaultStaysUntilAnAnswerWithRunFalse) {
  ControlFixture f;
  *f.shared->status.lock() = fault_status("boom");
  f.core.always(R"({"run":true})");
  for (int turn = 0; turn < 3; ++turn) {
    EXPECT_EQ(f.control.turn(), milliseconds{1000});
    const json report = f.core.last_report();
    EXPECT_EQ(report["state"], "fault");
    EXPECT_EQ(report["reason"], "panic");
    EXPECT_EQ(report["detail"], "boom");
  }
  EXPECT_EQ(f.starter.starts, 0);

  f.core.always(R"({"run":false})");
  f.control.turn();
  EXPECT_EQ(f.shared->status.lock()->state, "off");
  f.core.always(R"({"run":true})");
  f.control.turn();
  EXPECT_EQ(f.core.received().back(), R"({"report":{"state":"off"}})");
  EXPECT_EQ(f.starter.starts, 1);
}

TEST(VxControl, AStopRequestKeepsEveryLoopFromStartingForGood) {
  ControlFixture f;
  SteadyLoopClock clock;
  stop_vx_force(*f.shared, clock);
  f.core.always(R"({"run":true,"cap":0.25})");
  for (int turn = 0; turn < 3; ++turn) EXPECT_EQ(f.control.turn(), milliseconds{1000});
  EXPECT_EQ(f.starter.starts, 0);
  EXPECT_FALSE(f.shared->active.load());
  // Settings are still taken and reports still sent.
  EXPECT_EQ(f.shared->cap_milli.load(), 250U);
  EXPECT_TRUE(f.shared->run.load());
  EXPECT_EQ(f.core.received().size(), 3U);
  EXPECT_THAT(f.log(), Not(HasSubstr("ZU Viziz: on")));
}

TEST(VxControl, ALoopThatCannotStartIsLoggedReportedOffAndTriedAgain) {
  ControlFixture f;
  f.starter.failure = "Resource temporarily unavailable";
  f.core.always(R"({"run":true,"cap":1})");
  EXPECT_EQ(f.control.turn(), milliseconds{1000});
  EXPECT_FALSE(f.shared->active.load());
  EXPECT_EQ(f.shared->status.lock()->state, "starting");
  EXPECT_THAT(f.log(), HasSubstr("] ZU Viziz: on\n"));
  EXPECT_THAT(f.log(), HasSubstr("] ZU Viziz: could not start (Resource temporarily unavailable)\n"));

  f.starter.failure.reset();
  EXPECT_EQ(f.control.turn(), milliseconds{200});
  EXPECT_EQ(f.core.received().back(), R"({"report":{"state":"off"}})");
  EXPECT_EQ(f.starter.starts, 2);
  EXPECT_TRUE(f.shared->active.load());
}

TEST(VxControl, AFailedExchangeChangesNothingAndSaysNothing) {
  ControlFixture f;
  f.core.answer(R"({"run":false,"cap":0.3,"detail":2})");
  f.core.answer(R"({"run":true,"cap":0.9})", 500);
  f.core.answer(R"({"run":true,"cap":0.9)");
  f.core.answer("");
  f.core.answer(R"({"run":true,"cap":1e999})");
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
  VxControl unreachable(f.shared, f.starter, "http://127.0.0.1:1");
  EXPECT_EQ(unreachable.turn(), milliseconds{1000});
  EXPECT_EQ(f.shared->cap_milli.load(), 300U);
}

TEST(VxControl, TheStandInLoopRunsUntilTheCoreStopsAskingForIt) {
  ControlFixture f;
  ThreadForceLoopStarter starter([](const std::shared_ptr<VxShared>& shared) {
    SteadyLoopClock clock;
    stand_in_force_loop(shared, clock);
  });
  VxControl control(f.shared, starter, f.core.base_url());
  f.core.always(R"({"run":true,"cap":0.75,"mode":"hz360"})");
  control.turn();
  ASSERT_TRUE(f.shared->active.load());
  while (f.shared->status.lock()->state != "measuring") std::this_thread::yield();
  control.turn();
  const json report = f.core.last_report();
  EXPECT_EQ(report["state"], "measuring");
  EXPECT_EQ(report["cap"], 0.75);
  EXPECT_EQ(report["mode"], "hz360");
  EXPECT_GT(f.shared->heartbeat_us.load(), 0U);

  f.core.always(R"({"run":false})");
  control.turn();
  while (f.shared->active.load()) std::this_thread::yield();
  EXPECT_EQ(f.shared->status.lock()->state, "off");
  EXPECT_EQ(control.turn(), milliseconds{1000});
  EXPECT_EQ(f.core.received().back(), R"({"report":{"state":"off"}})");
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
