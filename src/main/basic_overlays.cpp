#include "main/basic_overlays.hpp"

#include <limits>

#include "main/log.hpp"
#include "main/panic.hpp"

namespace tolvek {

void BasicOverlays::hide_overlays() {
  shell_.placing = false;
  shell_.overlays_hidden = true;
  // The caller does not wait for the core.
  spawn_thread([this] { post_overlays(true); }).detach();
}

void BasicOverlays::show_overlays() {
  shell_.overlays_hidden = false;
  // Windows skipped while hidden are opened by the next layout applied.
  shell_.seen_revision = std::numeric_limits<std::uint64_t>::max();
  spawn_thread([this] { post_overlays(false); }).detach();
}

void BasicOverlays::post_overlays(bool hidden) {
  if (auto posted = core_.post_overlays(hidden); !posted) log_line("overlays: " + posted.error());
}

}  // namespace tolvek
