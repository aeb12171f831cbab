#include "platform/headless/headless_monitors.hpp"

namespace tolvek {

MonitorList HeadlessMonitors::list() {
  if (auto error = journal_.check("monitors list")) return {{}, *error, false};
  std::lock_guard lock(mutex_);
  return {monitors_, {}, true};
}

void HeadlessMonitors::set(std::vector<Monitor> monitors) {
  (void)journal_.record("monitors set " + std::to_string(monitors.size()));
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
}

}  // namespace tolvek
