/*
 * Returns the monitors a test has set, none by default. Listing is governed only by the journal's
 * failure switch, and each set is journalled with its count.
 */
#include "platform/headless/headless_monitors.hpp"

namespace tolvek {

Result<std::vector<Monitor>> HeadlessMonitors::list() {
  if (auto done = journal_.check("monitors list"); !done) return Failure{done.error()};
  std::lock_guard lock(mutex_);
  return monitors_;
}

void HeadlessMonitors::set(std::vector<Monitor> monitors) {
  (void)journal_.record("monitors set " + std::to_string(monitors.size()));
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
}

}  // namespace tolvek
