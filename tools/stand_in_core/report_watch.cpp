/*
 * Thins the posted report bodies: each body's report.state string is read, and the body is
 * returned only when that state changed or kQuietFor passed since the last one shown.
 */
#include "report_watch.hpp"

#include <nlohmann/json.hpp>

namespace stand_in {

std::optional<std::string> ReportWatch::take(const std::string& body) {
  const auto document = nlohmann::json::parse(body, nullptr, false);
  // Bodies that are not JSON, or that lack an object "report", all share this state, so their
  // repeats are dropped too.
  std::string state = "(unreadable)";
  if (document.is_object() && document.contains("report") && document["report"].is_object()) {
    const auto& report = document["report"];
    const bool has_state = report.contains("state") && report["state"].is_string();
    state = has_state ? report["state"].get<std::string>() : "(no state)";
  }
  std::lock_guard lock(mutex_);
  // The counter rises for every body, so gaps in shown numbers count the dropped ones.
  ++received_;
  const auto now = std::chrono::steady_clock::now();
  if (last_state_ == state && now - last_shown_ < kQuietFor) return std::nullopt;
  last_state_ = state;
  last_shown_ = now;
  return "report #" + std::to_string(received_) + ": " + body;
}

}  // namespace stand_in
