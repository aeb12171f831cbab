/*
 * Builds a ShellContext out of fakes and adds helpers for the shell tests. RecordingOverlays logs
 * each hook as a short string and mirrors the overlay state into the shell. It builds a headless
 * window for each opened panel when given the windows. The fixture records exits, vx stops and
 * thread bodies instead of acting on them, and a test runs the threads with run_threads when it
 * chooses.
 */
#include "support/shell/shell_fixture.hpp"

#include <sstream>

#include "base/log.hpp"

namespace tolvek::test {

void RecordingOverlays::hide_overlays() {
  calls.push_back("hide");
  shell_.overlays_hidden = true;
}

void RecordingOverlays::show_overlays() {
  calls.push_back("show");
  shell_.overlays_hidden = false;
  shell_.seen_revision = kNoBaseline;
}

void RecordingOverlays::open_panel_window(const Panel& panel, bool placing) {
  calls.push_back("open " + panel.id + (placing ? " placing" : ""));
  // The fixture's constructor sets windows; without them an opened panel is only recorded.
  if (windows) {
    WindowOptions options;
    options.label = "panel-" + panel.id;
    (void)windows->build(options);
  }
}

// context is the last member, so every member it refers to is already built; real children replace
// NoChildren only when a pointer is given.
ShellFixture::ShellFixture(ChildProcesses* real_children)
    : context{shell,
              windows,
              tray,
              shortcuts,
              real_children ? *real_children : no_children,
              core,
              clock,
              flags,
              updates,
              overlays,
              [this](int code) { exits.push_back(code); },
              [this] { ++vx_stops; },
              [this](std::function<void()> body) { threads.push_back(std::move(body)); }} {
  reset_log();
  overlays.windows = &windows;
}

std::vector<std::string> ShellFixture::log() const {
  std::vector<std::string> lines;
  std::istringstream text(read_file(appdata.log_file()));
  // Drops everything up to and including the first "] ": "[t] shell started" becomes "shell
  // started".
  for (std::string line; std::getline(text, line);) lines.push_back(line.substr(line.find("] ") + 2));
  return lines;
}

void ShellFixture::run_threads() {
  // Moving the bodies out first means a body that starts another thread queues it for the next
  // run_threads, rather than changing the vector being walked.
  auto bodies = std::move(threads);
  threads.clear();
  for (auto& body : bodies) body();
}

Layout layout_of(std::uint64_t revision, std::vector<Panel> panels, bool hidden, std::uint64_t toggles,
                 std::uint64_t asks) {
  Layout layout;
  layout.revision = revision;
  layout.panels = std::move(panels);
  layout.overlays.hidden = hidden;
  layout.overlays.toggles = toggles;
  layout.update.asks = asks;
  return layout;
}

Panel panel_of(const std::string& id, bool visible, std::int32_t x, std::int32_t y) {
  Panel panel;
  panel.id = id;
  panel.path = "/panels/" + id;
  panel.x = x;
  panel.y = y;
  // Every panel gets the same 300 by 200 size; only the id, place and visibility vary.
  panel.width = 300;
  panel.height = 200;
  panel.visible = visible;
  return panel;
}

}  // namespace tolvek::test
