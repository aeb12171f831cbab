/*
 * Implements the scripted core: each request replays a scripted answer or a fixed failure and
 * records what was sent. Layout fetches step through the layouts deque but keep its last entry, so
 * that outcome repeats. Failed fetches and every quit advance the fake clock by their cost, so the
 * shell's timing shows up without real waiting. Posts that may come from the shell's threads
 * append under the mutex. The fetch counter, quit counter and single-value answers are used
 * without it.
 */
#include "support/shell/scripted_core.hpp"

namespace tolvek::test {

Result<Layout> ScriptedCore::fetch_layout() {
  ++fetches;
  if (!layouts.empty()) {
    // The last entry stays queued: the script [A, failure] gives A, then failure on every later
    // fetch.
    last_ = layouts.front();
    if (layouts.size() > 1) layouts.pop_front();
  }
  // Reached when nothing was ever scripted, or when the current entry is a scripted failure.
  if (!last_) {
    clock_.advance(failure_cost);
    return Failure{"http://127.0.0.1:47811/api/layout: Connection Failed"};
  }
  return *last_;
}

Result<std::uint64_t> ScriptedCore::post_layout(const nlohmann::json& body) {
  {
    std::lock_guard lock(mutex);
    posts.push_back(body);
  }
  // With no revision set, the post is still recorded and then fails.
  if (!posted_revision) return Failure{"no answer"};
  return *posted_revision;
}

Result<std::string> ScriptedCore::language() {
  if (!language_body) return Failure{"no answer"};
  return *language_body;
}

Result<Unit> ScriptedCore::post_overlays(bool hidden) {
  {
    std::lock_guard lock(mutex);
    overlays_posted.push_back(hidden);
  }
  if (overlays_fail) return Failure{"http://127.0.0.1:47811/api/overlays: Connection Failed"};
  return Unit{};
}

Result<Unit> ScriptedCore::post_quit() {
  ++quits;
  // The cost is charged whether or not the quit is answered.
  clock_.advance(quit_cost);
  if (!quit_answers) return Failure{"http://127.0.0.1:47811/api/quit: Connection Failed"};
  return Unit{};
}

Result<Unit> ScriptedCore::post_screens(const nlohmann::json& body) {
  std::lock_guard lock(mutex);
  screens_posted.push_back(body);
  return Unit{};
}

Result<Unit> ScriptedCore::post_next_rival() {
  std::lock_guard lock(mutex);
  ++next_rivals;
  return Unit{};
}

Result<Unit> ScriptedCore::post_controls(const nlohmann::json& press) {
  std::lock_guard lock(mutex);
  controls_posted.push_back(press);
  return Unit{};
}

Result<std::string> ScriptedCore::post_vx_force_report(const nlohmann::json& report) {
  std::lock_guard lock(mutex);
  vx_reports.push_back(report);
  // Before any answer is scripted, the report gets an empty JSON object.
  if (vx_answers.empty()) return std::string("{}");
  Result<std::string> answer = vx_answers.front();
  // The last answer, a failure included, repeats for every later report.
  if (vx_answers.size() > 1) vx_answers.pop_front();
  return answer;
}

Result<std::string> ScriptedCore::fetch_update_endpoint() {
  if (!update_endpoint_body) return Failure{"no answer"};
  return *update_endpoint_body;
}

Result<Unit> ScriptedCore::post_update_report(const nlohmann::json& report) {
  std::lock_guard lock(mutex);
  update_reports.push_back(report);
  return Unit{};
}

Result<std::string> ScriptedCore::post_update_downloaded() {
  {
    std::lock_guard lock(mutex);
    // The download is recorded in the update report list as a report whose state is "downloaded".
    update_reports.push_back({{"state", "downloaded"}});
  }
  if (!downloaded_answer) return Failure{"no answer"};
  return *downloaded_answer;
}

}  // namespace tolvek::test
