// What the watch loop asks of the panel windows and the monitor report.
#pragma once

#include "core_link/layout.hpp"

namespace tolvek {

class OverlayHooks {
 public:
  virtual ~OverlayHooks() = default;
  virtual void hide_overlays() = 0;
  virtual void show_overlays() = 0;
  // Tells the core the overlay state; blocks until it answered or failed.
  virtual void post_overlays(bool hidden) = 0;
  virtual void open_panel_window(const Panel& panel, bool placing) = 0;
  // Looks at the monitors (at most every 2 s) and reports a change.
  virtual void report_monitors() = 0;
};

}  // namespace tolvek
