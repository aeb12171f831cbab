// Starts the real shell binary, which starts the stand-in core from
// binaries/ beside it, and watches both from the outside.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

#include "main/app/shell_main.hpp"
#include "support/appdata/temp_appdata.hpp"
#include "support/shell_process/running_shell.hpp"

namespace tolvek {
namespace {

using namespace std::chrono_literals;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;

// The shell talks to the core on its fixed port. Where the system allows it,
// each run gets a private network with a loopback of its own, so runs side
// by side cannot meet on that port.
bool private_network_available() {
  static const bool available = std::system("unshare -rn true >/dev/null 2>&1") == 0;
  return available;
}

// The shell, in a private network of its own where there is one. `run` is
// the shell command that runs it, the program being "$0".
std::unique_ptr<test::RunningShell> start_shell(const std::filesystem::path& program = test::shell_binary(),
                                                const std::string& run = "exec \"$0\"") {
  if (!private_network_available()) {
    return std::make_unique<test::RunningShell>("/bin/bash",
                                                std::vector<std::string>{"-c", run, program.string()});
  }
  return std::make_unique<test::RunningShell>(
      "/usr/bin/unshare",
      std::vector<std::string>{"-rn", "bash", "-c", "ip link set lo up && " + run, program.string()});
}

// The core's pid from "core started (pid N)".
pid_t core_pid(const std::vector<std::string>& log) {
  for (const auto& line : log) {
    if (line.rfind("core started (pid ", 0) == 0) return std::stoi(line.substr(18));
  }
  return 0;
}

// Waits for a process that is not our child to be gone.
bool ends_within(pid_t pid, int milliseconds) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  pollfd wait{fd, POLLIN, 0};
  const bool ended = ::poll(&wait, 1, milliseconds) == 1;
  ::close(fd);
  return ended;
}

// The processes of the group that have not ended: zombies are gone but for
// their parent's collecting them.
int living_members_of_group(pid_t group) {
  int living = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string stat = test::read_file(entry.path() / "stat");
    const auto after_name = stat.rfind(") ");
    if (after_name == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    int process_group = 0;
    if (std::sscanf(stat.c_str() + after_name + 2, "%c %d %d", &state, &parent, &process_group) != 3)
      continue;
    if (process_group == group && state != 'Z' && state != 'X') ++living;
  }
  return living;
}

// Waits until the log holds the line; false at the time limit.
bool log_shows(const std::filesystem::path& file, const std::string& line) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto lines = test::log_lines(file);
    if (std::find(lines.begin(), lines.end(), line) != lines.end()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!private_network_available()) {
      // Without a private network the fixed port must be free.
      if (std::system("bash -c 'exec 3<>/dev/tcp/127.0.0.1/47811' 2>/dev/null") == 0) {
        GTEST_SKIP() << "port 47811 is taken and no private network is available";
      }
    }
    dir_ = test::make_temp_dir("e2e");
    record_ = dir_ / "requests.jsonl";
    ::setenv("TOLVEK_STAND_IN_RECORD", record_.c_str(), 1);
    ::setenv("TOLVEK_HEADLESS_COMMANDS", "1", 1);
    // These tests play the user on the headless desktop, also where a display is at hand.
    ::setenv("TOLVEK_DESKTOP", "headless", 1);
  }
  void TearDown() override {
    if (core_ > 0) ::kill(core_, SIGKILL);
    ::unsetenv("TOLVEK_STAND_IN_RECORD");
    ::unsetenv("TOLVEK_HEADLESS_COMMANDS");
    ::unsetenv("TOLVEK_DESKTOP");
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // Starts the shell and waits until it shows the core's page.
  std::unique_ptr<test::RunningShell> start(const std::filesystem::path& program = test::shell_binary()) {
    auto shell = start_shell(program);
    EXPECT_TRUE(shell->wait_for_output("window main navigate http://127.0.0.1:47811"));
    const auto log = test::log_lines(appdata_.log_file());
    core_ = core_pid(log);
    EXPECT_GT(core_, 0);
    EXPECT_GE(log.size(), 3u);
    if (log.size() >= 2) {
      EXPECT_EQ(log[0], "Tolvek 0.1.0");
      EXPECT_EQ(log[1], "started");
    }
    EXPECT_THAT(log, Contains("core answered"));
    return shell;
  }

  // Waits until a line of the log holds the text; false after 20 s.
  bool wait_for_log(const std::string& text) {
    for (int waited = 0; waited < 200; ++waited) {
      if (test::read_file(appdata_.log_file()).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  test::TempAppData appdata_;
  std::filesystem::path dir_;
  std::filesystem::path record_;
  pid_t core_ = 0;
};

TEST_F(EndToEnd, KillingTheCoreClosesTheShellWithCodeZero) {
  auto shell = start();
  ASSERT_GT(core_, 0);
  const auto killed = std::chrono::steady_clock::now();
  ::kill(core_, SIGKILL);
  // Gone for more than 3 s, plus at most one read's time-out and one pause.
  EXPECT_EQ(shell->wait_for_exit(20s), 0) << shell->output();
  EXPECT_LT(std::chrono::steady_clock::now() - killed, 7s);
  const auto log = test::log_lines(appdata_.log_file());
  EXPECT_THAT(log, Contains(HasSubstr("core gone (")));
  EXPECT_THAT(log, Contains("core exited (code None)"));
}

TEST_F(EndToEnd, ClosingFromTheTrayAsksTheCoreToQuitAndLeavesNoProcess) {
  auto shell = start();
  shell->command("tray quit");
  EXPECT_EQ(shell->wait_for_exit(20s), 0) << shell->output();
  const auto log = test::log_lines(appdata_.log_file());
  // The core's own last lines may come after the shell's.
  const auto asked = std::find(log.begin(), log.end(), "closing: asking the core to stop");
  ASSERT_NE(asked, log.end());
  EXPECT_NE(std::find(asked, log.end(), "closing"), log.end());
  nlohmann::json quit;
  for (const auto& request : test::recorded_requests(record_)) {
    if (request["path"] == "/api/quit") quit = request;
  }
  ASSERT_FALSE(quit.is_null()) << "no POST /api/quit reached the core";
  EXPECT_EQ(quit["method"], "POST");
  EXPECT_EQ(quit["x_tolvek"], "1");
  EXPECT_EQ(quit["body"], nlohmann::json::object());
  EXPECT_TRUE(ends_within(core_, 5000)) << "the core is still running";
}

TEST_F(EndToEnd, TheMainWindowsCloseButtonClosesTheShellOnceAndKeepsTheWindow) {
  auto shell = start();
  shell->command("close main");
  EXPECT_EQ(shell->wait_for_exit(20s), 0) << shell->output();
  const auto log = test::log_lines(appdata_.log_file());
  EXPECT_EQ(std::count(log.begin(), log.end(), "app window closed"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "closing: asking the core to stop"), 1);
  EXPECT_THAT(shell->output(), ::testing::Not(HasSubstr("window main destroy")));
}

TEST_F(EndToEnd, AStopSignalClosesAsTheTraysQuitDoes) {
  // A service stop, and the terminal closing.
  for (const int stop : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(stop == SIGTERM ? "SIGTERM" : "SIGHUP");
    std::filesystem::remove(record_);
    auto shell = start();
    shell->signal(stop);
    EXPECT_EQ(shell->wait_for_exit(20s), 0) << shell->output();
    const auto log = test::log_lines(appdata_.log_file());
    const auto asked = std::find(log.begin(), log.end(), "closing: asking the core to stop");
    ASSERT_NE(asked, log.end());
    EXPECT_NE(std::find(asked, log.end(), "closing"), log.end());
    const auto requests = test::recorded_requests(record_);
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const nlohmann::json& request) {
      return request["path"] == "/api/quit";
    })) << "no POST /api/quit reached the core";
    EXPECT_TRUE(ends_within(core_, 5000)) << "the core is still running";
  }
}

TEST_F(EndToEnd, ASecondStopSignalWhileClosingEndsAtOnceAndKillsTheCore) {
  const auto script = dir_ / "stubborn.json";
  std::ofstream(script) << nlohmann::json{{"quit", "ignore"}};
  ::setenv("TOLVEK_STAND_IN_SCRIPT", script.c_str(), 1);
  auto shell = start();
  ::unsetenv("TOLVEK_STAND_IN_SCRIPT");
  shell->signal(SIGINT);
  ASSERT_TRUE(log_shows(appdata_.log_file(), "closing: asking the core to stop")) << shell->output();
  shell->signal(SIGINT);
  EXPECT_EQ(shell->wait_for_exit(20s), 0) << shell->output();
  const auto log = test::log_lines(appdata_.log_file());
  EXPECT_THAT(log, Contains("closing: stopping at once"));
  // The core that ignored the quit gave no sign of going: the exit handling
  // killed it. (The closing thread may still see it gone and say "closing"
  // on the way out; the stop did not wait for that.)
  EXPECT_TRUE(ends_within(core_, 5000)) << "the core is still running";
}

TEST_F(EndToEnd, TheCoreDoesNotOutliveAKilledShell) {
  auto shell = start();
  ASSERT_GT(core_, 0);
  shell->signal(SIGKILL);
  (void)shell->wait_for_exit(20s);
  ASSERT_TRUE(shell->ended());
  EXPECT_TRUE(ends_within(core_, 5000)) << "the core outlived the shell";
}

TEST_F(EndToEnd, ASecondShellLeavesTheRunningOneAloneAndACrashedOneLetsGo) {
  auto first = start();
  const auto first_log = test::read_file(appdata_.log_file());

  auto second = start_shell();
  EXPECT_EQ(second->wait_for_exit(20s), kAlreadyRunningExitCode) << second->output();
  EXPECT_THAT(second->output(), HasSubstr("Tolvek is already running"));
  EXPECT_THAT(second->output(), ::testing::Not(HasSubstr("[headless]"))) << "the second shell made a desktop";
  // The running shell's log is intact, with one start and one core.
  const auto log = test::read_file(appdata_.log_file());
  EXPECT_EQ(log.substr(0, first_log.size()), first_log);
  const auto lines = test::log_lines(appdata_.log_file());
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Tolvek 0.1.0"), 1);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.starts_with("core started"); }),
            1);

  // The lock goes with the process, however it ends.
  first->signal(SIGKILL);
  (void)first->wait_for_exit(20s);
  ASSERT_TRUE(ends_within(core_, 5000)) << "the first core outlived its shell";
  auto third = start();
  third->command("tray quit");
  EXPECT_EQ(third->wait_for_exit(20s), 0) << third->output();
}

TEST_F(EndToEnd, ACoreStartedThroughALauncherThatExitsEndsWithTheShell) {
  // The shell beside a launcher in place of the core: it starts the stand-in
  // core apart from its own output and exits, as a self-restarting core does.
  const auto bin = dir_ / "bin";
  std::filesystem::create_directories(bin / "binaries");
  std::filesystem::copy_file(test::shell_binary(), bin / "tolvek");
  const auto launcher = bin / "binaries" / "tolvek-core";
  std::ofstream(launcher) << "#!/bin/sh\n\"" << TOLVEK_STAND_IN_BINARY
                          << "\" \"$@\" </dev/null >/dev/null 2>&1 &\n";
  std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
  // The core stays when asked to quit: only the shell's kill ends it.
  const auto script = dir_ / "stubborn.json";
  std::ofstream(script) << nlohmann::json{{"quit", "ignore"}};
  ::setenv("TOLVEK_STAND_IN_SCRIPT", script.c_str(), 1);
  auto shell = start(bin / "tolvek");
  ::unsetenv("TOLVEK_STAND_IN_SCRIPT");
  ASSERT_GT(core_, 0);
  const pid_t group = std::exchange(core_, 0);  // the launcher, long gone: its pid names the group
  ASSERT_TRUE(log_shows(appdata_.log_file(), "core exited (code Some(0))"));
  ASSERT_GT(living_members_of_group(group), 0) << "the launched core is not running";

  shell->signal(SIGINT);
  ASSERT_TRUE(log_shows(appdata_.log_file(), "closing: asking the core to stop")) << shell->output();
  shell->signal(SIGINT);
  EXPECT_EQ(shell->wait_for_exit(20s), 0) << shell->output();
  bool gone = false;
  for (int waited = 0; !gone && waited < 100; ++waited) {
    gone = living_members_of_group(group) == 0;
    if (!gone) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(gone) << "a process of the core's group outlived the shell";
  if (!gone) ::kill(-group, SIGKILL);
}

TEST_F(EndToEnd, AClosedOutputLeavesTheShellItsClosingSequence) {
  // As `tolvek 2>&1 | head -1`: the reader of the output goes after a line.
  auto shell = start_shell(test::shell_binary(), R"("$0" 2>&1 | head -1; exit "${PIPESTATUS[0]}")");
  ASSERT_TRUE(wait_for_log("core answered")) << shell->output();
  // The shell has written more lines since (the start page, the core's page).
  shell->command("tray quit");
  EXPECT_EQ(shell->wait_for_exit(20s), 0) << shell->output();
  const auto log = test::log_lines(appdata_.log_file());
  EXPECT_THAT(log, Contains("closing"));
}

TEST_F(EndToEnd, TheShellEndsWhileThreadsAreStillBusy) {
  // This shell carries a thread that never ends and a static object whose
  // destructor waits for it; no core lies beside it.
  auto shell = start_shell(TOLVEK_BUSY_TEARDOWN_BINARY);
  ASSERT_TRUE(wait_for_log("core could not start")) << shell->output();
  shell->command("tray quit");
  EXPECT_EQ(shell->wait_for_exit(20s), 0) << shell->output();
  EXPECT_THAT(test::log_lines(appdata_.log_file()), Contains("closing"));
}

TEST_F(EndToEnd, PanelWindowsFollowTheCoresLayoutAndF6) {
  const auto panel = [](int x, bool visible) {
    return nlohmann::json{{"id", "fuel"},  {"path", "/overlay/fuel"}, {"x", x}, {"y", 100}, {"width", 300},
                          {"height", 120}, {"visible", visible}};
  };
  const auto layout = [](int revision, nlohmann::json panel) {
    return nlohmann::json{{"revision", revision}, {"panels", nlohmann::json::array({std::move(panel)})}};
  };
  const auto script = dir_ / "panels.json";
  std::ofstream(script) << nlohmann::json{{"layout", layout(2, panel(100, true))},
                                          {"timeline",
                                           {{{"after_ms", 2000}, {"layout", layout(3, panel(400, true))}},
                                            {{"after_ms", 4000}, {"layout", layout(4, panel(400, false))}}}}};
  ::setenv("TOLVEK_STAND_IN_SCRIPT", script.c_str(), 1);
  auto shell = start();
  ::unsetenv("TOLVEK_STAND_IN_SCRIPT");
  EXPECT_TRUE(shell->wait_for_output("window build panel-fuel url=http://127.0.0.1:47811/overlay/fuel"));
  EXPECT_TRUE(shell->wait_for_output("window panel-fuel ignore_cursor on"));
  shell->command("key F6");
  EXPECT_TRUE(shell->wait_for_output("window panel-fuel ignore_cursor off"));
  EXPECT_TRUE(shell->wait_for_output("window panel-fuel dragged_by_press on"));
  EXPECT_TRUE(shell->wait_for_output("window panel-fuel position 400,100"));
  EXPECT_TRUE(shell->wait_for_output("window panel-fuel destroy"));
}

TEST_F(EndToEnd, ACoreThatAsksForNothingGetsTheForceFeedbackOffFormEverySecond) {
  auto shell = start();
  EXPECT_TRUE(wait_for_log(R"(core: stand-in core: vx_force report #1: {"report":{"state":"off"}})"));
  std::vector<nlohmann::json> reports;
  for (int waited = 0; reports.size() < 3 && waited < 100; ++waited) {
    std::this_thread::sleep_for(100ms);
    reports.clear();
    for (auto& request : test::recorded_requests(record_)) {
      if (request["path"] == "/api/vx_force") reports.push_back(std::move(request));
    }
  }
  ASSERT_GE(reports.size(), 3u);
  for (const auto& report : reports) {
    EXPECT_EQ(report["method"], "POST");
    EXPECT_EQ(report["x_tolvek"], "1");
    EXPECT_EQ(report["body"], nlohmann::json::parse(R"({"report":{"state":"off"}})"));
  }
  const auto log = test::log_lines(appdata_.log_file());
  EXPECT_THAT(log, ::testing::Not(Contains(HasSubstr("ZU Viziz"))));
}

TEST_F(EndToEnd, TheCoreStartsTheForceLoopAndClosingStopsIt) {
  const auto script = dir_ / "vx_force.json";
  std::ofstream(script) << R"({"vx_force": {"run": true, "cap": 0.5, "mode": "hz360"}})";
  ::setenv("TOLVEK_STAND_IN_SCRIPT", script.c_str(), 1);
  auto shell = start();
  ::unsetenv("TOLVEK_STAND_IN_SCRIPT");
  ASSERT_TRUE(wait_for_log(R"("state":"measuring")"));
  const auto shown = test::log_lines(appdata_.log_file());
  EXPECT_THAT(shown, Contains(AllOf(HasSubstr(R"("state":"measuring")"), HasSubstr(R"("cap":0.5)"),
                                    HasSubstr(R"("mode":"hz360")"))));
  shell->command("tray quit");
  EXPECT_EQ(shell->wait_for_exit(20s), 0) << shell->output();
  const auto log = test::log_lines(appdata_.log_file());
  EXPECT_EQ(std::count(log.begin(), log.end(), "ZU Viziz: on"), 1);
}

// The self-update as scripts/update_demo.sh shows it, on a shell built with
// an updater key and a local authority of its own: the stand-in core serves
// the update site over HTTPS on 127.0.0.1 beside its API, asks for an update
// and answers "downloaded" as the test says.
class UpdateDemo : public EndToEnd {
 protected:
  static constexpr int kSitePort = 47901;

  // The core's script: no request for an update until `asks` rises.
  void write_script(bool install, int asks) {
    const std::filesystem::path demo = TOLVEK_UPDATE_DEMO_DIR;
    const nlohmann::json script = {
        {"layout",
         {{"revision", 1},
          {"panels", nlohmann::json::array()},
          {"overlays", {{"hidden", false}, {"toggles", 0}}},
          {"update", {{"asks", asks}}}}},
        {"update",
         {{"endpoint", {{"url", site_url("/latest.json")}, {"token", "demo-token"}}},
          {"go", {{"install", install}}},
          {"site",
           {{"port", kSitePort},
            {"folder", site_.string()},
            {"cert", (demo / "server.pem").string()},
            {"key", (demo / "server.key").string()}}}}}};
    // Written whole and then moved in, so the stand-in never reads half of it.
    std::ofstream(dir_ / "script.tmp") << script.dump();
    std::filesystem::rename(dir_ / "script.tmp", dir_ / "script.json");
  }

  static std::string site_url(const std::string& path) {
    return "https://127.0.0.1:" + std::to_string(kSitePort) + path;
  }

  // The release on offer: the signed stand-in installer as version 9.9.9.
  void make_site() {
    const std::filesystem::path demo = TOLVEK_UPDATE_DEMO_DIR;
    site_ = dir_ / "site";
    std::filesystem::create_directories(site_);
    std::filesystem::copy_file(demo / "site" / "tolvek-setup.exe", site_ / "tolvek-setup.exe");
    installer_size_ = std::filesystem::file_size(site_ / "tolvek-setup.exe");
    const nlohmann::json release = {
        {"version", "9.9.9"},
        {"url", site_url("/tolvek-setup.exe")},
        {"signature", test::read_file(demo / "site" / "tolvek-setup.exe.minisig")}};
    std::ofstream(site_ / "latest.json") << release.dump();
  }

  // Starts the demonstration shell, then lets the core ask once the watch
  // loop has taken its first layout as the baseline.
  std::unique_ptr<test::RunningShell> start_and_ask(bool install) {
    make_site();
    write_script(install, 0);
    ::setenv("TOLVEK_STAND_IN_SCRIPT", (dir_ / "script.json").c_str(), 1);
    auto shell = start(TOLVEK_UPDATE_DEMO_BINARY);
    ::unsetenv("TOLVEK_STAND_IN_SCRIPT");
    EXPECT_TRUE(wait_for_baseline()) << shell->output();
    write_script(install, 1);
    return shell;
  }

  // Waits until the watch loop has read the layout twice after the start-up's
  // key report: its first read, the baseline, has then been answered.
  bool wait_for_baseline() {
    for (int waited = 0; waited < 200; ++waited) {
      int reads = -1;
      for (const auto& request : test::recorded_requests(record_)) {
        const auto& body = request["body"];
        if (request["path"] == "/api/update" && body.is_object() && body.contains("shell") &&
            body["shell"].contains("updater")) {
          reads = 0;
        } else if (reads >= 0 && request["method"] == "GET" && request["path"] == "/api/layout") {
          ++reads;
        }
      }
      if (reads >= 2) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  // Waits until the core has received the request; false after 20 s.
  bool wait_for_request(const std::string& method, const std::string& path,
                        const nlohmann::json& body = nullptr) {
    for (int waited = 0; waited < 200; ++waited) {
      for (const auto& request : test::recorded_requests(record_)) {
        if (request["method"] == method && request["path"] == path &&
            (body.is_null() || request["body"] == body))
          return true;
      }
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  // The update reports the core received, in order; of a run of progress
  // reports only the first, as a slow run may make more than one.
  std::vector<nlohmann::json> update_reports() {
    std::vector<nlohmann::json> reports;
    for (const auto& request : test::recorded_requests(record_)) {
      if (request["method"] != "POST" || request["path"] != "/api/update") continue;
      const auto& report = request["body"]["shell"];
      const auto progress = [](const nlohmann::json& r) { return r.value("state", "") == "downloading"; };
      if (progress(report) && !reports.empty() && progress(reports.back())) continue;
      reports.push_back(report);
    }
    return reports;
  }

  void quit(test::RunningShell& shell) {
    shell.command("tray quit");
    EXPECT_EQ(shell.wait_for_exit(20s), 0) << shell.output();
  }

  std::filesystem::path site_;
  std::uintmax_t installer_size_ = 0;
};

TEST_F(UpdateDemo, AllowedInstallStopsTheCoreAndPutsItBackWhenTheInstallerCannotStart) {
  auto shell = start_and_ask(true);
  const std::string refusal =
      "cannot start tolvek-setup.exe: the product's installer is a Windows program and this build runs on "
      "Linux";
  ASSERT_TRUE(wait_for_request("POST", "/api/update", {{"shell", {{"state", "failed"}, {"error", refusal}}}}))
      << shell->output();
  quit(*shell);

  const auto reports = update_reports();
  // The start-up key report, one cycle, the key report to the restarted core, the failure.
  ASSERT_EQ(reports.size(), 6u) << nlohmann::json(reports).dump();
  EXPECT_EQ(reports[0], nlohmann::json({{"updater", true}}));
  EXPECT_EQ(reports[1], nlohmann::json({{"state", "checking"}}));
  EXPECT_EQ(reports[2]["state"], "downloading");
  EXPECT_EQ(reports[2]["total"], installer_size_);
  EXPECT_EQ(reports[3], nlohmann::json({{"state", "downloaded"}}));
  EXPECT_EQ(reports[4], nlohmann::json({{"updater", true}}));
  EXPECT_EQ(reports[5], nlohmann::json({{"state", "failed"}, {"error", refusal}}));

  const auto log = test::log_lines(appdata_.log_file());
  const auto at = [&log](const std::string& line) { return std::find(log.begin(), log.end(), line); };
  const std::string trusted = "updates: this build trusts the update server's certificate only through " +
                              (std::filesystem::path(TOLVEK_UPDATE_DEMO_DIR) / "ca.pem").string() +
                              ", not the system's authorities";
  EXPECT_EQ(std::count(log.begin(), log.end(), trusted), 1);
  const auto installing = at("updates: installing 9.9.9");
  const auto stopping = at("updates: asking the core to stop for the installer");
  const auto failed = at("updates: " + refusal);
  ASSERT_NE(installing, log.end());
  ASSERT_NE(stopping, log.end());
  ASSERT_NE(failed, log.end());
  EXPECT_LT(installing, stopping);
  EXPECT_LT(stopping, failed);
  // The core was started again between the hand-over and the failure.
  EXPECT_TRUE(std::any_of(stopping, failed, [](const std::string& line) {
    return line.starts_with("core started (pid ");
  })) << ::testing::PrintToString(log);
}

TEST_F(UpdateDemo, AnUpdateTheCoreDoesNotAllowIsKept) {
  auto shell = start_and_ask(false);
  const nlohmann::json downloaded = {{"state", "downloaded"}};
  ASSERT_TRUE(wait_for_request("POST", "/api/update", {{"shell", downloaded}})) << shell->output();
  ASSERT_TRUE(log_shows(appdata_.log_file(), "updates: downloaded; kept while the driver is in the car"));
  quit(*shell);

  const auto reports = update_reports();
  ASSERT_EQ(reports.size(), 4u) << nlohmann::json(reports).dump();
  EXPECT_EQ(reports[0], nlohmann::json({{"updater", true}}));
  EXPECT_EQ(reports[1], nlohmann::json({{"state", "checking"}}));
  EXPECT_EQ(reports[2]["state"], "downloading");
  EXPECT_EQ(reports[2]["total"], installer_size_);
  EXPECT_GT(reports[2]["done"].get<std::uint64_t>(), 0u);
  EXPECT_EQ(reports[3], downloaded);
  const auto log = test::log_lines(appdata_.log_file());
  EXPECT_THAT(log, ::testing::Not(Contains(HasSubstr("updates: installing"))));
}

}  // namespace
}  // namespace tolvek
