/*
 * Reports the machine's monitors to the core as JSON, throttled by the loop clock and sent only
 * when the document changes. report_monitors looks at most once per kLookInterval and builds the
 * body that monitor_document also uses. It posts only text that differs from the last text the
 * core accepted.
 */
#include "main/overlays/monitor_report.hpp"

#include <nlohmann/json.hpp>
#include <utility>

#include "base/json_writer.hpp"
#include "base/log.hpp"

namespace tolvek {

namespace {

nlohmann::json monitor_body(const std::vector<Monitor>& monitors) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& monitor : monitors) {
    // A monitor without a name is sent with an empty name.
    list.push_back({{"name", monitor.name.value_or("")},
                    {"x", monitor.x},
                    {"y", monitor.y},
                    {"width", monitor.width},
                    {"height", monitor.height},
                    {"scale", monitor.scale}});
  }
  return {{"monitors", std::move(list)}};
}

}  // namespace

std::string monitor_document(const std::vector<Monitor>& monitors) {
  return write_json(monitor_body(monitors));
}

MonitorReport::MonitorReport(Monitors& monitors, LoopClock& clock, CoreLink& core)
    : monitors_(monitors), clock_(clock), core_(core) {}

void MonitorReport::report_monitors() {
  const auto now = clock_.now();
  // The first call has no earlier look, so it always looks.
  if (last_look_ && now - *last_look_ < kLookInterval) {
    return;
  }
  // Set before asking, so that a failed look also waits its turn.
  last_look_ = now;
  const auto listed = monitors_.list();
  if (!listed) {
    return;
  }
  const nlohmann::json body = monitor_body(listed.value());
  std::string text = write_json(body);
  // The comparison is on the written text, so an unchanged list costs no request.
  if (text == last_text_) {
    return;
  }
  const auto posted = core_.post_screens(body);
  if (!posted.ok()) {
    // The old text stays, so the next look offers this one again.
    log_line("screens: " + posted.error());
    return;
  }
  last_text_ = std::move(text);
}

}  // namespace tolvek
