#include "support/shell_fixture.hpp"

#include <sstream>

#include "main/log.hpp"

namespace tolvek::test {

// The last queued layout is never popped, so once the queue is down to one entry, every later
// fetch repeats it. For example, a queue {A, B} gives A, B, B, B. While no layout has ever been
// queued, last_ is empty and each fetch fails after advancing the clock by failure_cost.
Result<Layout> ScriptedCore::fetch_layout() {
  ++fetches;
  if (!layouts.empty()) {
    last_ = layouts.front();
    if (layouts.size() > 1) layouts.pop_front();
  }
  if (!last_) {
    clock_.advance(failure_cost);
    return Failure{"http://127.0.0.1:47811/api/layout: Connection Failed"};
  }
  return *last_;
}

Result<std::uint64_t> ScriptedCore::post_layout(const nlohmann::json& body) {
  posts.push_back(body);
  if (!posted_revision) return Failure{"no answer"};
  return *posted_revision;
}

Result<std::string> ScriptedCore::language() {
  if (!language_body) return Failure{"no answer"};
  return *language_body;
}

Result<Unit> ScriptedCore::post_overlays(bool hidden) {
  overlays_posted.push_back(hidden);
  return Unit{};
}

Result<Unit> ScriptedCore::post_quit() {
  ++quits;
  clock_.advance(quit_cost);
  if (!quit_answers) return Failure{"http://127.0.0.1:47811/api/quit: Connection Failed"};
  return Unit{};
}

void RecordingOverlays::hide_overlays() {
  calls.push_back("hide");
  shell_.overlays_hidden = true;
}

void RecordingOverlays::show_overlays() {
  calls.push_back("show");
  shell_.overlays_hidden = false;
  shell_.seen_revision = std::numeric_limits<std::uint64_t>::max();
}

void RecordingOverlays::open_panel_window(const Panel& panel, bool placing) {
  calls.push_back("open " + panel.id + (placing ? " placing" : ""));
  // A window is built only once the fixture has linked the window service, which its constructor
  // does. The window is labelled "panel-" followed by the panel id.
  if (windows) {
    WindowOptions options;
    options.label = "panel-" + panel.id;
    windows->build(options);
  }
}

// Without real children, the context uses the fixture's no_children. The three lambdas record exit
// codes, count vx stops and queue thread bodies rather than start threads.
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
  // The cut after the first "] " drops each line's bracketed prefix. A line without "] " gets npos
  // from find, and npos + 2 wraps to 1, so only its first character is dropped.
  for (std::string line; std::getline(text, line);) lines.push_back(line.substr(line.find("] ") + 2));
  return lines;
}

void ShellFixture::run_threads() {
  // Moving the list out first lets a body queue new threads without disturbing this loop; those
  // bodies wait for the next call. The clear leaves the moved-from vector in a known empty state.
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
  panel.width = 300;
  panel.height = 200;
  panel.visible = visible;
  return panel;
}

}  // namespace tolvek::test
