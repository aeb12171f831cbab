// The real shell on the GTK desktop with the stand-in core beside it,
// watched through the X server and driven with xdotool like a user would.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/linux/linux_child_processes.hpp"
#include "status_watcher.hpp"
#include "support/appdata/temp_appdata.hpp"
#include "support/shell_process/running_shell.hpp"
#include "x_display.hpp"

namespace tolvek {
namespace {

using namespace std::chrono_literals;
using test::RunningShell;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// A loaded 2-core machine takes seconds to start the web engine and load a page.
constexpr auto kPageLimit = 60s;
constexpr auto kStepLimit = 20s;

// Two panels over the main page, the way the core lays them out.
constexpr const char* kTwoPanels = R"({
  "layout": {"revision": 1, "overlays": {"hidden": false, "toggles": 0}, "update": {"asks": 0},
    "panels": [
      {"id": "fuel", "path": "/overlay/fuel", "x": 120, "y": 140, "width": 320, "height": 120, "visible": true},
      {"id": "delta", "path": "/overlay/delta", "x": 120, "y": 300, "width": 280, "height": 90, "visible": true}]}
})";

// An X display that takes a client's connection and never answers: the
// client waits in the middle of opening it until the display lets it go.
class HeldDisplay {
 public:
  HeldDisplay() : listener_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    for (int number = 900; listener_ >= 0 && number < 1000 && name_.empty(); ++number) {
      // In the abstract namespace, which X clients try first: no file to leave behind.
      const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::memcpy(address.sun_path + 1, path.data(), path.size());
      const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
      if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), size) == 0 &&
          ::listen(listener_, 4) == 0) {
        name_ = ":" + std::to_string(number);
      }
    }
  }
  ~HeldDisplay() { release(); }
  HeldDisplay(const HeldDisplay&) = delete;
  HeldDisplay& operator=(const HeldDisplay&) = delete;

  // The DISPLAY value; empty when no display number was free.
  const std::string& name() const { return name_; }
  // Waits for a client's connection and holds it; false at the limit.
  bool wait_for_client(std::chrono::seconds limit) {
    pollfd waiting{listener_, POLLIN, 0};
    const auto limit_ms = static_cast<int>(std::chrono::milliseconds(limit).count());
    if (::poll(&waiting, 1, limit_ms) != 1) return false;
    client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return client_ >= 0;
  }
  // Closes the connection and the display: the client cannot open it.
  void release() {
    for (int* end : {&client_, &listener_}) {
      if (*end >= 0) ::close(*end);
      *end = -1;
    }
  }

 private:
  int listener_ = -1;
  int client_ = -1;
  std::string name_;
};

// Polls a condition every 50 ms until it holds or the limit passes.
template <class Check>
bool eventually(Check check, std::chrono::seconds limit = kStepLimit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!check()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

class GuiShell : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr || !x_.open()) GTEST_SKIP() << "no X display";
    // A window manager an earlier test ended may have left the keyboard to
    // no window at all, where no key reaches the shortcuts.
    x_.focus_under_pointer();
    if (run("bash -c 'exec 3<>/dev/tcp/127.0.0.1/47811' 2>/dev/null")) FAIL() << "port 47811 is taken";
    dir_ = test::make_temp_dir("gui");
    record_ = dir_ / "requests.jsonl";
    write_script(nlohmann::json::parse(kTwoPanels));
    ::setenv("TOLVEK_STAND_IN_SCRIPT", (dir_ / "script.json").c_str(), 1);
    ::setenv("TOLVEK_STAND_IN_RECORD", record_.c_str(), 1);
    ::setenv("TOLVEK_GTK_TRACE", "1", 1);
  }
  void TearDown() override {
    shell_.reset();
    ::unsetenv("TOLVEK_STAND_IN_SCRIPT");
    ::unsetenv("TOLVEK_STAND_IN_RECORD");
    ::unsetenv("TOLVEK_GTK_TRACE");
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // The stand-in core reads its script again when the file changes.
  void write_script(const nlohmann::json& script) {
    const auto file = dir_ / "script.json";
    std::ofstream(dir_ / "script.new") << script.dump();
    std::filesystem::rename(dir_ / "script.new", file);
  }

  // Starts the shell and waits until the main window shows the core's page
  // and both panels show theirs.
  RunningShell& start() {
    if (!shell_) shell_ = std::make_unique<RunningShell>();
    EXPECT_TRUE(shell_->wait_for_output("[gtk] window main title Tolvek core", kPageLimit))
        << shell_->output();
    EXPECT_TRUE(shell_->wait_for_output("[gtk] window panel-fuel title panel fuel placing=false", kPageLimit))
        << shell_->output();
    EXPECT_TRUE(
        shell_->wait_for_output("[gtk] window panel-delta title panel delta placing=false", kPageLimit))
        << shell_->output();
    return *shell_;
  }

  std::vector<std::string> log_lines() { return test::log_lines(appdata_.log_file()); }

  // How many requests the stand-in core has had for "METHOD /path".
  int requests(const std::string& method, const std::string& path) {
    return static_cast<int>(bodies(method, path).size());
  }

  // The bodies of the stand-in core's requests for "METHOD /path", in order.
  std::vector<nlohmann::json> bodies(const std::string& method, const std::string& path) {
    std::vector<nlohmann::json> found;
    for (auto& request : test::recorded_requests(record_)) {
      if (request.value("method", "") == method && request.value("path", "") == path) {
        found.push_back(std::move(request["body"]));
      }
    }
    return found;
  }

  test::Window panel(const std::string& id) {
    test::Window window = 0;
    EXPECT_TRUE(eventually([&] { return (window = x_.find("Tolvek \u00B7 " + id)) != 0; }));
    return window;
  }

  test::XDisplay x_;
  test::TempAppData appdata_;
  std::filesystem::path dir_;
  std::filesystem::path record_;
  std::unique_ptr<RunningShell> shell_;
};

TEST_F(GuiShell, MainWindowShowsTheStartPageThenTheCorePageAndPanelsFloatOverIt) {
  // The core holds back its layout until the start page has been seen.
  auto silent = nlohmann::json::parse(kTwoPanels);
  silent["answers"]["GET /api/layout"] = {{"status", 503}, {"raw", "{}"}, {"count", 100000}};
  write_script(silent);
  shell_ = std::make_unique<RunningShell>();
  ASSERT_TRUE(shell_->wait_for_output("[gtk] window main loaded tolvek://localhost/index.html\n", kPageLimit))
      << shell_->output();
  EXPECT_TRUE(shell_->wait_for_output("[gtk] window main title Tolvek\n")) << shell_->output();
  EXPECT_FALSE(shell_->wait_for_output("Tolvek core", 0s));
  write_script(nlohmann::json::parse(kTwoPanels));
  auto& shell = start();
  const test::Window main = x_.find("Tolvek");
  ASSERT_NE(main, 0u);
  const auto main_facts = x_.facts(main);
  EXPECT_TRUE(main_facts.mapped);
  EXPECT_EQ(main_facts.width, 1100);
  EXPECT_EQ(main_facts.height, 860);

  struct Expected {
    std::string id;
    int x, y, width, height;
  };
  for (const auto& expected : {Expected{"fuel", 120, 140, 320, 120}, Expected{"delta", 120, 300, 280, 90}}) {
    SCOPED_TRACE(expected.id);
    const auto facts = x_.facts(panel(expected.id));
    EXPECT_TRUE(facts.mapped);
    EXPECT_EQ(facts.x, expected.x);
    EXPECT_EQ(facts.y, expected.y);
    EXPECT_EQ(facts.width, expected.width);
    EXPECT_EQ(facts.height, expected.height);
    EXPECT_EQ(facts.depth, 32);
    EXPECT_THAT(facts.states, Contains("_NET_WM_STATE_ABOVE"));
    EXPECT_THAT(facts.states, Contains("_NET_WM_STATE_SKIP_TASKBAR"));
    EXPECT_EQ(facts.takes_input, false);
    EXPECT_EQ(facts.decorated, false);
    // Shown, not placing: the mouse passes through.
    EXPECT_EQ(facts.input_rectangles, 0);
  }
  std::ifstream status("/proc/" + std::to_string(shell.pid()) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) RecordProperty("shell_rss", line.substr(6));
  }
}

TEST_F(GuiShell, PanelsAreSeenThroughWhereTheirPageIsClear) {
  // Transparency needs a compositing manager; without one a clear pixel shows
  // whatever the server had there.
  auto compositor = LinuxChildProcesses().spawn("/usr/bin/xcompmgr", {"-n"});
  ASSERT_TRUE(compositor.ok()) << compositor.error();
  start();
  const test::Rgb main_page{0x20, 0x40, 0x60};
  const test::Rgb panel_box{0xfa, 0xcc, 0x15};
  // Pages paint a moment after they load.
  EXPECT_TRUE(eventually([&] { return x_.pixel(900, 700) == main_page; }, kPageLimit));
  struct Spot {
    const char* what;
    int x, y;
    test::Rgb seen;
  };
  // fuel: 320 x 120 at (120, 140); its left half is the box, its right half clear.
  for (const auto& spot :
       {Spot{"fuel's box", 130, 150, panel_box}, Spot{"fuel's clear half", 430, 250, main_page},
        Spot{"delta's box", 125, 385, panel_box}, Spot{"delta's clear half", 390, 305, main_page}}) {
    SCOPED_TRACE(spot.what);
    EXPECT_TRUE(eventually([&] { return x_.pixel(spot.x, spot.y) == spot.seen; }, kPageLimit))
        << x_.pixel(spot.x, spot.y).red << "," << x_.pixel(spot.x, spot.y).green << ","
        << x_.pixel(spot.x, spot.y).blue;
  }
  // What a person sees: the two panels over the main page, kept beside the build.
  const std::filesystem::path picture = std::filesystem::path(TOLVEK_GUI_ARTIFACTS) / "shell-with-panels.png";
  EXPECT_TRUE(x_.screenshot(picture));
  (void)compositor.value().handle->kill();
}

TEST_F(GuiShell, PanelsBeyondTheWindowSystemsRangeAreClampedIntoIt) {
  // X11 keeps places in 16 bits; sizes stop at the desktop (1920 x 1080 here).
  struct Extreme {
    std::string id;
    std::int64_t x, y, width, height;
    int seen_x, seen_y, seen_width, seen_height;
  };
  const Extreme opened[] = {
      {"far", 2147483647, -2147483648, 4294967295, 2147483648, 32767, -32768, 1920, 1920},
      {"big", 40000, -40000, 40000, 70000, 32767, -32768, 1920, 1920},
      {"flat", -5, 10, 0, 0, -5, 10, 1, 1},
  };
  const Extreme moved[] = {
      {"fuel", -2147483648, 2147483647, 0, 4294967295, -32768, 32767, 1, 1920},
      {"delta", 32768, -32769, 1921, 1080, 32767, -32768, 1920, 1080},
  };
  const auto json_panel = [](const Extreme& panel) {
    return nlohmann::json{{"id", panel.id}, {"path", "/overlay/" + panel.id}, {"x", panel.x},
                          {"y", panel.y},   {"width", panel.width},           {"height", panel.height},
                          {"visible", true}};
  };
  const auto expect_seen = [&](const Extreme& panel) {
    SCOPED_TRACE(panel.id);
    const test::Window window = this->panel(panel.id);
    EXPECT_TRUE(eventually([&] {
      const auto facts = x_.facts(window);
      return facts.x == panel.seen_x && facts.y == panel.seen_y && facts.width == panel.seen_width &&
             facts.height == panel.seen_height;
    })) << x_.facts(window).x
        << "," << x_.facts(window).y << " " << x_.facts(window).width << "x" << x_.facts(window).height;
  };
  auto script = nlohmann::json::parse(kTwoPanels);
  for (const auto& panel : opened) script["layout"]["panels"].push_back(json_panel(panel));
  write_script(script);
  auto& shell = start();
  for (const auto& panel : opened) {
    EXPECT_TRUE(
        shell.wait_for_output("[gtk] window panel-" + panel.id + " title panel " + panel.id, kPageLimit))
        << shell.output();
    expect_seen(panel);
  }
  // Open windows moved and resized to the limits.
  script["layout"]["revision"] = 2;
  script["layout"]["panels"][0] = json_panel(moved[0]);
  script["layout"]["panels"][1] = json_panel(moved[1]);
  write_script(script);
  for (const auto& panel : moved) expect_seen(panel);
  // Neither GTK nor GDK had anything to complain of.
  EXPECT_THAT(shell.output(), Not(HasSubstr("Gtk-"))) << shell.output();
  EXPECT_THAT(shell.output(), Not(HasSubstr("Gdk-"))) << shell.output();
}

TEST_F(GuiShell, TheMonitorReportFollowsTheScreen) {
  start();
  const auto report = [](const char* name, int width, int height) {
    return nlohmann::json{
        {"monitors",
         {{{"height", height}, {"name", name}, {"scale", 1.0}, {"width", width}, {"x", 0}, {"y", 0}}}}};
  };
  const auto reported = [&](const nlohmann::json& expected) {
    return eventually([&] {
      return !bodies("POST", "/api/screens").empty() && bodies("POST", "/api/screens").back() == expected;
    });
  };
  EXPECT_TRUE(reported(report("screen", 1920, 1080))) << bodies("POST", "/api/screens").size();
  // The virtual screen's only output switched off and the screen made
  // smaller: GDK then knows the screen alone, without an output's name.
  ASSERT_TRUE(run("xrandr --output screen --off --fb 1600x900"));
  const bool smaller = reported(report("", 1600, 900));
  ASSERT_TRUE(run("xrandr --output screen --auto --fb 1920x1080"));
  EXPECT_TRUE(smaller) << bodies("POST", "/api/screens").back();
  EXPECT_TRUE(reported(report("screen", 1920, 1080))) << bodies("POST", "/api/screens").back();
}

TEST_F(GuiShell, ACoreThatCannotStartIsReportedOnTheStartPage) {
  // A copy of the shell with no core beside it.
  const auto alone = dir_ / "alone";
  std::filesystem::create_directories(alone);
  std::filesystem::copy_file(test::shell_binary(), alone / "tolvek");
  shell_ = std::make_unique<RunningShell>(alone / "tolvek");
  const std::string error = (alone / "binaries" / "tolvek-core").string() + ": No such file or directory";
  ASSERT_TRUE(shell_->wait_for_output("[gtk] window main loaded tolvek://localhost/index.html\n", kPageLimit))
      << shell_->output();
  // The page has loaded by the time the script runs in it, and its
  // "message" paragraph takes the text.
  EXPECT_TRUE(shell_->wait_for_output("[gtk] window main script gave Tolvek couldn't start: " + error + "\n"))
      << shell_->output();
  const auto output = shell_->output();
  EXPECT_LT(output.find("[gtk] window main loaded tolvek://localhost/index.html"),
            output.find("[gtk] window main script gave"));
  EXPECT_THAT(log_lines(), Contains("core could not start: " + error));
}

TEST_F(GuiShell, AStopSignalWhileTheDisplayOpensIsKeptAndTheLogIsThereAlready) {
  // The shell's display takes its connection and holds it unanswered.
  HeldDisplay display;
  ASSERT_FALSE(display.name().empty());
  const std::string screen = std::getenv("DISPLAY");
  ::setenv("DISPLAY", display.name().c_str(), 1);
  shell_ = std::make_unique<RunningShell>();
  ::setenv("DISPLAY", screen.c_str(), 1);
  ASSERT_TRUE(display.wait_for_client(kStepLimit)) << shell_->output();
  // Still opening the display, the shell has its log.
  EXPECT_EQ(log_lines(), std::vector<std::string>{"Tolvek 0.1.0"});
  ASSERT_EQ(::kill(static_cast<pid_t>(shell_->pid()), SIGTERM), 0);
  // Without the display the shell goes on without windows, and the stop
  // request it kept closes it once its event loop runs.
  display.release();
  EXPECT_EQ(shell_->wait_for_exit(kStepLimit), 0) << shell_->output();
  const auto log = log_lines();
  ASSERT_GE(log.size(), 2u) << test::read_file(appdata_.log_file());
  EXPECT_EQ(log[0], "Tolvek 0.1.0");
  EXPECT_EQ(log[1], "started");
  EXPECT_THAT(log, Contains("closing: asking the core to stop"));
  EXPECT_THAT(log, Contains("closing"));
}

TEST_F(GuiShell, ATrayThatStartsAfterTheShellShowsItsIcon) {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) GTEST_SKIP() << "no session bus";
  // At the start the private session bus has no status-notifier watcher,
  // and the virtual screen no system tray.
  auto& shell = start();
  EXPECT_THAT(log_lines(),
              Contains("tray icon not available: the desktop shows no tray (no status-notifier host "
                       "on the session bus, no system tray on the screen)"));
  // The desktop's tray comes up later, as it may at login.
  test::StatusWatcher tray_host;
  ASSERT_TRUE(tray_host.ready());
  ASSERT_TRUE(tray_host.wait_for_item(20)) << shell.output();
  EXPECT_EQ(tray_host.item_text("Id"), "tolvek");
  std::vector<test::TrayEntry> entries;
  ASSERT_TRUE(eventually([&] { return (entries = tray_host.menu()).size() == 2; }));
  EXPECT_EQ(entries[1].label, "Close Tolvek");
  ASSERT_TRUE(tray_host.click(entries[1].id));
  EXPECT_TRUE(eventually([&] { return requests("POST", "/api/quit") == 1; })) << shell.output();
}

TEST_F(GuiShell, TheTrayOffersItsMenuToTheDesktopAndItsQuitClosesTheShell) {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) GTEST_SKIP() << "no session bus";
  test::StatusWatcher tray_host;
  ASSERT_TRUE(tray_host.ready());
  auto& shell = start();
  ASSERT_TRUE(tray_host.wait_for_item(20)) << shell.output();
  EXPECT_THAT(log_lines(), Not(Contains(HasSubstr("tray icon not available"))));
  EXPECT_EQ(tray_host.item_text("Id"), "tolvek");
  EXPECT_EQ(tray_host.item_text("Title"), "Tolvek");
  std::vector<test::TrayEntry> entries;
  // The texts are set again once the core has said its language.
  ASSERT_TRUE(shell.wait_for_output("[gtk] tray item quit text Close Tolvek")) << shell.output();
  ASSERT_TRUE(eventually([&] { return (entries = tray_host.menu()).size() == 2; }));
  EXPECT_EQ(entries[0].label, "Open Tolvek");
  EXPECT_EQ(entries[1].label, "Close Tolvek");
  ASSERT_TRUE(tray_host.click(entries[1].id));
  EXPECT_TRUE(shell.wait_for_output("[gtk] tray chosen quit")) << shell.output();
  EXPECT_TRUE(eventually([&] { return requests("POST", "/api/quit") == 1; }));
  EXPECT_TRUE(eventually([&] {
    const auto log = log_lines();
    return std::find(log.begin(), log.end(), "closing") != log.end();
  }));
}

TEST_F(GuiShell, ClosingAPanelAsksTheCoreAndClosingTheMainWindowClosesTheShell) {
  // This core keeps its layout when asked to hide a panel, so the panel must
  // stay: the shell waits for the core's word.
  auto keeping = nlohmann::json::parse(kTwoPanels);
  keeping["answers"]["POST /api/layout"] = {{"body", keeping["layout"]}, {"count", 100000}};
  write_script(keeping);
  auto& shell = start();
  const test::Window fuel = panel("fuel");
  x_.request_close(fuel);
  EXPECT_TRUE(eventually([&] {
    const auto posted = bodies("POST", "/api/layout");
    return !posted.empty() && posted.back() == nlohmann::json{{"panel", "fuel"}, {"visible", false}};
  }));
  // The window stays until the core's layout says otherwise.
  EXPECT_TRUE(x_.facts(fuel).mapped);
  EXPECT_FALSE(shell.wait_for_output("[gtk] window panel-fuel destroyed", 0s));

  x_.request_close(x_.find("Tolvek"));
  EXPECT_TRUE(eventually([&] { return requests("POST", "/api/quit") == 1; })) << shell.output();
  EXPECT_TRUE(eventually([&] {
    const auto log = log_lines();
    return std::find(log.begin(), log.end(), "closing") != log.end();
  }));
}

TEST_F(GuiShell, AStopSignalEndsTheShellWithItsWindows) {
  // The web engine's libraries run threads from before main(): the signal
  // may reach one of those first.
  auto& shell = start();
  ASSERT_EQ(::kill(static_cast<pid_t>(shell.pid()), SIGTERM), 0);
  EXPECT_EQ(shell.wait_for_exit(kStepLimit), 0) << shell.output();
}

TEST_F(GuiShell, ShortcutsReachTheirActionsAlsoWithNumLockOn) {
  auto& shell = start();
  const test::Window fuel = panel("fuel");
  int presses = 0;
  for (const bool num_lock : {false, true}) {
    SCOPED_TRACE(num_lock ? "NumLock on" : "NumLock off");
    if (num_lock) {
      x_.set_num_lock(true);
    }
    const int asked = requests("POST", "/api/live");
    // shown -> placing: the panel takes the mouse and its page is told.
    ASSERT_TRUE(run("xdotool key F6"));
    ++presses;
    EXPECT_TRUE(shell.wait_for_count("[gtk] shortcut F6 released", presses)) << shell.output();
    EXPECT_TRUE(eventually([&] { return x_.facts(fuel).input_rectangles > 0; }));
    // placing -> hidden -> shown
    ASSERT_TRUE(run("xdotool key F6"));
    EXPECT_TRUE(eventually([&] { return !x_.facts(fuel).mapped; }));
    ASSERT_TRUE(run("xdotool key F6"));
    presses += 2;
    EXPECT_TRUE(eventually([&] { return x_.facts(fuel).mapped && x_.facts(fuel).input_rectangles == 0; }));
    // Ctrl+Shift+R asks the core for the next rival.
    ASSERT_TRUE(run("xdotool key ctrl+shift+r"));
    EXPECT_TRUE(eventually([&] { return requests("POST", "/api/live") == asked + 1; }));
  }
  // Other modifiers with the same keys are someone else's: only the last F6 counts.
  ASSERT_TRUE(run("xdotool key shift+F6 ctrl+alt+shift+r F6"));
  ++presses;
  EXPECT_TRUE(shell.wait_for_count("[gtk] shortcut F6 released", presses)) << shell.output();
  // One step per press: each press and its release are seen once.
  EXPECT_FALSE(shell.wait_for_count("[gtk] shortcut F6 pressed", presses + 1, 0s)) << shell.output();
  EXPECT_FALSE(shell.wait_for_count("[gtk] shortcut Ctrl+Shift+R pressed", 3, 0s)) << shell.output();
  EXPECT_TRUE(shell.wait_for_output("[gtk] window panel-fuel title panel fuel placing=true"))
      << shell.output();
  x_.set_num_lock(false);
}

TEST_F(GuiShell, InPlacingModeDraggingAPanelMovesOrResizesItAndTheCoreIsTold) {
  // A window manager that moves and resizes a window when its program asks.
  auto manager = LinuxChildProcesses().spawn("/usr/bin/openbox", {});
  ASSERT_TRUE(manager.ok()) << manager.error();
  ASSERT_TRUE(eventually([] { return run("xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'"); }));
  auto& shell = start();
  const test::Window fuel = panel("fuel");
  const auto geometry = [&] {
    const auto facts = x_.facts(fuel);
    return std::to_string(facts.x) + "," + std::to_string(facts.y) + " " + std::to_string(facts.width) + "x" +
           std::to_string(facts.height);
  };
  // Presses at (x, y), then moves the pointer to (to_x, to_y) until the
  // window has the geometry, wiggling it so the manager, which takes the
  // pointer a moment after the press, sees a motion; then releases.
  const auto drag = [&](int x, int y, int to_x, int to_y, const std::string& expected) {
    const auto at = [](int x, int y) { return std::to_string(x) + " " + std::to_string(y); };
    EXPECT_TRUE(run("xdotool mousemove " + at(x, y) + " mousedown 1"));
    const bool reached = eventually([&] {
      return run("xdotool mousemove " + at(to_x, to_y + 1) + " mousemove " + at(to_x, to_y)) &&
             geometry() == expected;
    });
    EXPECT_TRUE(run("xdotool mouseup 1"));
    return reached;
  };

  // Shown, the panel lets the press through: nothing moves (by the time
  // placing is on and the page has heard of it).
  EXPECT_TRUE(run("xdotool mousemove 200 180 mousedown 1 mousemove 230 200 mousemove 260 220 mouseup 1"));
  ASSERT_TRUE(run("xdotool key F6"));
  ASSERT_TRUE(shell.wait_for_output("[gtk] window panel-fuel title panel fuel placing=true"))
      << shell.output();
  EXPECT_EQ(geometry(), "120,140 320x120");
  EXPECT_FALSE(shell.wait_for_output("[gtk] window panel-fuel move begun", 0s)) << shell.output();
  // A press inside moves the panel by the pointer's way.
  EXPECT_TRUE(drag(200, 180, 300, 230, "220,190 320x120")) << geometry() << shell.output();
  EXPECT_TRUE(shell.wait_for_output("[gtk] window panel-fuel move begun")) << shell.output();
  const nlohmann::json moved{{"panel", "fuel"}, {"x", 220}, {"y", 190}, {"width", 320}, {"height", 120}};
  EXPECT_TRUE(eventually([&] { return !bodies("POST", "/api/layout").empty(); }));
  EXPECT_EQ(bodies("POST", "/api/layout").back(), moved);
  // A press on its bottom right corner resizes it.
  EXPECT_TRUE(drag(220 + 318, 190 + 118, 220 + 378, 190 + 158, "220,190 380x160")) << geometry();
  EXPECT_TRUE(shell.wait_for_output("[gtk] window panel-fuel resize begun")) << shell.output();
  const nlohmann::json resized{{"panel", "fuel"}, {"x", 220}, {"y", 190}, {"width", 380}, {"height", 160}};
  EXPECT_TRUE(eventually([&] { return bodies("POST", "/api/layout").back() == resized; }))
      << bodies("POST", "/api/layout").back();
  (void)manager.value().handle->kill();
}

TEST_F(GuiShell, AShortcutHeldByAnotherProgramIsReportedAndTheOtherStillWorks) {
  // Another program holds F6 first.
  ASSERT_TRUE(x_.grab_key("F6"));
  auto& shell = start();
  EXPECT_THAT(log_lines(), Contains(HasSubstr("F6 not available: ")));
  EXPECT_THAT(log_lines(), Not(Contains(HasSubstr("Ctrl+Shift+R not available"))));
  ASSERT_TRUE(run("xdotool key ctrl+shift+r"));
  EXPECT_TRUE(eventually([&] { return requests("POST", "/api/live") == 1; })) << shell.output();
  x_.release_key("F6");
}

}  // namespace
}  // namespace tolvek
