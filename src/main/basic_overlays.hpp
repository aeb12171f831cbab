// The overlay switch and core report without panel windows of their own:
// what the watch loop calls until the panel windows and the monitor report
// take these places.
#pragma once

#include "main/core_link.hpp"
#include "main/overlay_hooks.hpp"
#include "main/shell.hpp"

namespace tolvek {

class BasicOverlays final : public OverlayHooks {
 public:
  BasicOverlays(Shell& shell, CoreLink& core) : shell_(shell), core_(core) {}

  void hide_overlays() override;
  void show_overlays() override;
  // Logs "overlays: {}" when the core did not take it.
  void post_overlays(bool hidden) override;
  void open_panel_window(const Panel&, bool) override {}
  void report_monitors() override {}

 private:
  Shell& shell_;
  CoreLink& core_;
};

}  // namespace tolvek
