// A shell context made of fakes: the scripted core, the fake clock, the
// headless desktop, and threads that run only when the test says so.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "main/app/shell_context.hpp"
#include "platform/headless/headless_shortcuts.hpp"
#include "platform/headless/headless_tray.hpp"
#include "platform/headless/headless_windows.hpp"
#include "support/appdata/temp_appdata.hpp"
#include "support/shell/fake_clock.hpp"
#include "support/shell/scripted_core.hpp"

namespace tolvek::test {

class RecordingOverlays final : public OverlayHooks {
 public:
  explicit RecordingOverlays(Shell& shell) : shell_(shell) {}
  void hide_overlays() override;
  void show_overlays() override;
  void post_overlays(bool hidden) override { calls.push_back(hidden ? "post hidden" : "post shown"); }
  void open_panel_window(const Panel& panel, bool placing) override;
  void report_monitors() override { ++monitor_reports; }

  std::vector<std::string> calls;
  int monitor_reports = 0;
  HeadlessWindows* windows = nullptr;

 private:
  Shell& shell_;
};

class RecordingUpdates final : public UpdateHooks {
 public:
  void report_updater_key() override { ++key_reports; }
  bool updater_key_present() override { return key_present; }
  void start_update_cycle() override { ++cycles; }
  void on_shell_exit() noexcept override { ++shell_exits; }

  bool key_present = true;
  int key_reports = 0;
  int cycles = 0;
  int shell_exits = 0;
};

// Children that are never started: tests of the real ones live apart.
class NoChildren final : public ChildProcesses {
 public:
  Result<std::filesystem::path> sidecar(const std::string& name) override {
    return Failure{name + ": not here"};
  }
  Result<SpawnedChild> spawn(const std::filesystem::path&, const std::vector<std::string>&) override {
    return Failure{"no children in this test"};
  }
};

struct ShellFixture {
  explicit ShellFixture(ChildProcesses* real_children = nullptr);

  // The log's lines without their time stamps.
  std::vector<std::string> log() const;
  // Runs the bodies handed to start_thread so far, in order.
  void run_threads();

  TempAppData appdata;
  Shell shell;
  HeadlessJournal journal;
  HeadlessWindows windows{journal};
  HeadlessTray tray{journal};
  HeadlessShortcuts shortcuts{journal};
  NoChildren no_children;
  FakeClock clock;
  ScriptedCore core{clock};
  UpdateFlags flags;
  RecordingUpdates updates;
  RecordingOverlays overlays{shell};
  std::vector<int> exits;
  int vx_stops = 0;
  std::vector<std::function<void()>> threads;
  ShellContext context;
};

Layout layout_of(std::uint64_t revision, std::vector<Panel> panels = {}, bool hidden = false,
                 std::uint64_t toggles = 0, std::uint64_t asks = 0);
Panel panel_of(const std::string& id, bool visible, std::int32_t x = 10, std::int32_t y = 20);

}  // namespace tolvek::test
