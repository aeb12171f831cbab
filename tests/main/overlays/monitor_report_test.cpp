/*
 * Checks two things: the exact text that monitor_document builds, and how MonitorReport paces its
 * looks at the monitors and its posts to the core's /api/screens under a fake clock. The document
 * sorts its keys, writes a missing name as "" and a NaN scale as null. The report looks at most
 * once every 2 s, counting from the previous look whether or not that look succeeded. It posts
 * only a document that differs from the last one the core accepted, so a failed post is offered
 * again at the next look.
 */
#include "main/overlays/monitor_report.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <mutex>
#include <vector>

#include "base/log.hpp"
#include "support/appdata/temp_appdata.hpp"
#include "support/http/http_server.hpp"
#include "support/shell/fake_clock.hpp"

namespace tolvek {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

TEST(MonitorDocument, ExactBytes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    std::vector<Monitor> monitors;
    const char* text;
  } cases[] = {
      {{}, R"({"monitors":[]})"},
      {{{"DISPLAY1", 0, 0, 1920, 1080, 1.0}},
       R"({"monitors":[{"height":1080,"name":"DISPLAY1","scale":1.0,"width":1920,"x":0,"y":0}]})"},
      {{{"\\\\.\\DISPLAY2", -2560, -360, 2560, 1440, 1.5}, {std::nullopt, 1920, 0, 3840, 2160, 1.25}},
       R"({"monitors":[{"height":1440,"name":"\\\\.\\DISPLAY2","scale":1.5,"width":2560,"x":-2560,"y":-360},)"
       R"({"height":2160,"name":"","scale":1.25,"width":3840,"x":1920,"y":0}]})"},
      {{{"", 0, 0, 4294967295u, 0, nan}},
       R"({"monitors":[{"height":0,"name":"","scale":null,"width":4294967295,"x":0,"y":0}]})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(monitor_document(c.monitors), c.text);
  }
}

// Counts every list call, so tests can tell a look from a call that was skipped as too soon.
class ListedMonitors final : public Monitors {
 public:
  Result<std::vector<Monitor>> list() override {
    ++looks;
    if (failing) return Failure{"no display"};
    return monitors;
  }
  std::vector<Monitor> monitors{{"DISPLAY1", 0, 0, 1920, 1080, 1.0}};
  bool failing = false;
  int looks = 0;
};

// The core's side of /api/screens: the bodies it took, and a switch that
// makes it answer 500.
class ScreensCore {
 public:
  ScreensCore()
      : server_([this](httplib::Server& s) {
          s.Post("/api/screens", [this](const httplib::Request& request, httplib::Response& response) {
            // The handler runs on the server's thread, so bodies are guarded by the mutex and
            // failing is atomic.
            std::lock_guard lock(mutex_);
            bodies_.push_back(request.body);
            if (failing) response.status = 500;
          });
        }) {}
  std::string base_url() const { return server_.base_url(); }
  std::vector<std::string> bodies() {
    std::lock_guard lock(mutex_);
    return bodies_;
  }
  std::atomic<bool> failing{false};

 private:
  std::mutex mutex_;
  std::vector<std::string> bodies_;
  test::TestHttpServer server_;
};

class MonitorReportTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_log(); }
  std::string log() const { return test::read_file(appdata_.log_file()); }

  test::TempAppData appdata_;
  ScreensCore core_;
  ListedMonitors monitors_;
  test::FakeClock clock_;
  // Declared after core_ so the server exists before its base URL is read.
  HttpCoreLink link_{core_.base_url()};
  MonitorReport report_{monitors_, clock_, link_};
};

TEST_F(MonitorReportTest, PostsTheFirstLookAndThenOnlyChanges) {
  report_.report_monitors();
  ASSERT_EQ(core_.bodies().size(), 1u);
  EXPECT_EQ(core_.bodies()[0], monitor_document(monitors_.monitors));

  clock_.sleep_for(2s);
  report_.report_monitors();  // the same monitors: looked at, not posted
  EXPECT_EQ(monitors_.looks, 2);
  EXPECT_EQ(core_.bodies().size(), 1u);

  monitors_.monitors[0].scale = 1.5;
  // This call comes 1999 ms after the look at 2 s, under the 2 s interval, so the changed scale is
  // not yet seen.
  clock_.sleep_for(1999ms);
  report_.report_monitors();  // too soon to look
  EXPECT_EQ(monitors_.looks, 2);
  clock_.sleep_for(1ms);
  report_.report_monitors();
  ASSERT_EQ(core_.bodies().size(), 2u);
  EXPECT_THAT(core_.bodies()[1], HasSubstr(R"("scale":1.5)"));
}

TEST_F(MonitorReportTest, AFailedPostIsLoggedAndOfferedAgainAtTheNextLook) {
  core_.failing = true;
  report_.report_monitors();
  clock_.sleep_for(1s);
  report_.report_monitors();
  EXPECT_EQ(core_.bodies().size(), 1u);
  EXPECT_THAT(log(), HasSubstr("] screens: " + core_.base_url() + "/api/screens: status code 500\n"));

  core_.failing = false;
  clock_.sleep_for(1s);
  // This call at 2 s is the next look; the document is unchanged but was never accepted, so it is
  // posted again. The call at 4 s then adds nothing.
  report_.report_monitors();
  clock_.sleep_for(2s);
  report_.report_monitors();
  ASSERT_EQ(core_.bodies().size(), 2u);
  EXPECT_EQ(core_.bodies()[1], core_.bodies()[0]);
}

TEST_F(MonitorReportTest, AFailedLookWaitsItsTurnAndLogsNothing) {
  monitors_.failing = true;
  report_.report_monitors();
  monitors_.failing = false;
  clock_.sleep_for(1s);
  // Only 1 s has passed since the failed look at 0 s, and a failed look still starts the wait.
  report_.report_monitors();
  EXPECT_EQ(monitors_.looks, 1);
  EXPECT_TRUE(core_.bodies().empty());
  clock_.sleep_for(1s);
  report_.report_monitors();
  EXPECT_EQ(core_.bodies().size(), 1u);
  EXPECT_EQ(log().find("screens"), std::string::npos);
}

}  // namespace
}  // namespace tolvek
