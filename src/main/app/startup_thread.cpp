/*
 * Runs the shell's start-up thread: it polls the core until a layout comes, then sets the tray
 * texts, opens the core's page and resets the baselines, and from then on loops every 400 ms
 * posting moved panels, reporting monitors and applying each fetched layout. The shell's atomics
 * and the update flags are shared with other threads.
 */
#include "main/app/startup_thread.hpp"

#include <limits>
#include <string>
#include <utility>

#include "base/log.hpp"
#include "main/app/start_page.hpp"

namespace tolvek {
namespace {}  // namespace

bool StartupThread::wait_for_core() {
  const auto started = context_.clock.now();
  // When fetches fail at once, the 250 ms pauses allow about 180 attempts in the 45 s.
  while (!context_.core.fetch_layout()) {
    // An attempt that fails exactly at the limit is still followed by another.
    if (context_.clock.now() - started > kStartupLimit) {
      log_line("the core never answered");
      show_start_error(context_, "Tolvek didn't start. Close it and open it again.");
      return false;
    }
    context_.clock.sleep_for(kStartupPause);
  }
  return true;
}

void StartupThread::finish_startup() {
  log_line("core answered");
  const bool spanish = is_spanish(context_.core.language());
  {
    auto items = context_.shell.tray_items.lock();
    if (*items) {
      auto& [open, quit] = **items;
      (void)open->set_text(spanish ? "Abrir Tolvek" : "Open Tolvek");
      (void)quit->set_text(spanish ? "Cerrar Tolvek" : "Close Tolvek");
    }
  }
  context_.updates.report_updater_key();
  if (auto main = context_.windows.find("main")) (void)main->navigate(context_.core.base_url());
  // With both baselines at kNoBaseline, the first layout applied reconciles every panel and only
  // records the toggle counter.
  context_.shell.seen_revision.store(kNoBaseline);
  context_.overlays.post_overlays(false);
  context_.shell.seen_toggles.store(kNoBaseline);
  // The core-gone timer starts here, not before the core answered.
  last_read_ = context_.clock.now();
}

void StartupThread::send_moved_panels() {
  const auto moved = context_.shell.moved_panels.take();
  // A post that fails is not tried again: the next move records a new one.
  for (const auto& [id, geometry] : moved) {
    auto revision = context_.core.post_layout({{"panel", id},
                                               {"x", geometry.x},
                                               {"y", geometry.y},
                                               {"width", geometry.width},
                                               {"height", geometry.height}});
    // Keeping the posted revision stops a fetched layout with that revision from reconciling the
    // panels again.
    if (revision) context_.shell.seen_revision.store(revision.value());
  }
}

bool StartupThread::watch_turn() {
  send_moved_panels();
  context_.overlays.report_monitors();
  auto layout = context_.core.fetch_layout();
  if (layout) {
    apply_layout(layout.value());
    return true;
  }
  // A successful read resets the timer: last read at 10 s, a failure at 13.2 s closes the shell,
  // unless an update is installing.
  if (context_.clock.now() - last_read_ > kCoreGoneLimit && !context_.update_flags.update_installing.load()) {
    log_line("core gone (" + layout.error() + "): closing");
    context_.request_exit(0);
    return false;
  }
  return true;
}

void StartupThread::apply_layout(const Layout& layout) {
  last_read_ = context_.clock.now();
  Shell& shell = context_.shell;

  // The core's hidden flag is followed only when its toggle counter moved.
  const auto toggles_before = shell.seen_toggles.exchange(layout.overlays.toggles);
  // The counter is always recorded. From 4 to 5 with the core hidden and the shell shown, the
  // overlays hide; at 5 again nothing happens, even if the flags differ.
  if (toggles_before != kNoBaseline && toggles_before != layout.overlays.toggles &&
      layout.overlays.hidden != shell.overlays_hidden.load()) {
    if (layout.overlays.hidden) {
      context_.overlays.hide_overlays();
    } else {
      context_.overlays.show_overlays();
    }
  }

  if (layout.revision != shell.seen_revision.load()) {
    shell.seen_revision.store(layout.revision);
    reconcile_panels(layout);
  }

  // The first layout only sets the baseline; a rise starts at most one cycle.
  auto& flags = context_.update_flags;
  // From 2 to 3 asks with the key present and no cycle running, one cycle starts; exchange sets
  // update_running, blocking another. A fall only lowers the baseline.
  const auto asks_before = flags.last_update_asks.exchange(layout.update.asks);
  if (layout.update.asks > asks_before && context_.updates.updater_key_present() &&
      !flags.update_running.exchange(true)) {
    context_.updates.start_update_cycle();
  }
}

void StartupThread::reconcile_panels(const Layout& layout) {
  const bool placing = context_.shell.placing.load();
  // Windows of panels absent from the layout are left untouched.
  for (const auto& panel : layout.panels) {
    auto window = context_.windows.find("panel-" + panel.id);
    if (window && panel.visible) {
      (void)window->set_position({static_cast<double>(panel.x), static_cast<double>(panel.y)});
      (void)window->set_inner_size({static_cast<double>(panel.width), static_cast<double>(panel.height)});
    } else if (window) {
      (void)window->destroy();
    } else if (panel.visible && !context_.shell.overlays_hidden.load()) {
      context_.overlays.open_panel_window(panel, placing);
    }
  }
}

void StartupThread::run() {
  if (!wait_for_core()) return;
  finish_startup();
  while (watch_turn()) context_.clock.sleep_for(kWatchPause);
}

void startup_thread(ShellContext& context) { StartupThread(context).run(); }

}  // namespace tolvek
