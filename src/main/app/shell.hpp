// The shell's shared record: one per process, managed by the application and
// reached through its handle from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "base/guarded.hpp"
#include "core_link/layout.hpp"
#include "main/overlays/panel_geometry.hpp"
#include "platform/child_process.hpp"

namespace tolvek {

class TrayMenuItem;

// The tray's "open" item, then its "quit" item.
using TrayItems = std::pair<std::shared_ptr<TrayMenuItem>, std::shared_ptr<TrayMenuItem>>;

struct Shell {
  // Revision of the last layout applied; kNoBaseline forces the next one.
  std::atomic<std::uint64_t> seen_revision{0};
  // Overlays toggle counter of the last layout read; kNoBaseline before the first.
  std::atomic<std::uint64_t> seen_toggles{0};
  // Panel moves and resizes made in placing mode, not yet posted to the core.
  Guarded<std::unordered_map<std::string, PanelGeometry>> moved_panels;
  // The running core, when one was started.
  Guarded<std::unique_ptr<ChildHandle>> core_process;
  Guarded<std::optional<TrayItems>> tray_items;
  std::atomic<bool> placing{false};
  std::atomic<bool> overlays_hidden{false};
  std::atomic<bool> closing{false};
};

}  // namespace tolvek
