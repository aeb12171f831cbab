// The one CoreLink of the tests: a core whose answers the test scripts and
// whose requests it records.
#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core_link/core_link.hpp"
#include "support/shell/fake_clock.hpp"

namespace tolvek::test {

// Each GET /api/layout takes the next scripted outcome; once the script is
// used up, the last outcome repeats. A failing request takes `failure_cost`.
// POST /api/vx_force answers likewise from its own script, "{}" before there
// is one.
class ScriptedCore final : public CoreLink {
 public:
  explicit ScriptedCore(FakeClock& clock) : clock_(clock) {}

  const std::string& base_url() const override { return base_url_; }
  Result<Layout> fetch_layout() override;
  Result<std::uint64_t> post_layout(const nlohmann::json& body) override;
  Result<std::string> language() override;
  Result<Unit> post_overlays(bool hidden) override;
  Result<Unit> post_quit() override;
  Result<Unit> post_screens(const nlohmann::json& body) override;
  Result<Unit> post_next_rival() override;
  Result<Unit> post_controls(const nlohmann::json& press) override;
  Result<std::string> post_vx_force_report(const nlohmann::json& report) override;
  Result<std::string> fetch_update_endpoint() override;
  Result<Unit> post_update_report(const nlohmann::json& report) override;
  Result<std::string> post_update_downloaded() override;

  void answer(Layout layout) { layouts.push_back(std::move(layout)); }
  void fail(int times = 1) {
    for (int i = 0; i < times; ++i) layouts.push_back(std::nullopt);
  }

  std::deque<std::optional<Layout>> layouts;
  std::chrono::milliseconds failure_cost{0};
  std::chrono::milliseconds quit_cost{0};
  bool quit_answers = true;
  std::optional<std::uint64_t> posted_revision;
  std::optional<std::string> language_body;
  int fetches = 0;
  bool overlays_fail = false;
  // Posts may come from the code's own threads.
  std::mutex mutex;
  std::vector<nlohmann::json> posts;
  std::vector<bool> overlays_posted;
  std::vector<nlohmann::json> screens_posted;
  std::vector<nlohmann::json> controls_posted;
  int quits = 0;
  int next_rivals = 0;
  std::deque<Result<std::string>> vx_answers;
  std::vector<nlohmann::json> vx_reports;
  std::optional<std::string> update_endpoint_body;
  std::optional<std::string> downloaded_answer;
  std::vector<nlohmann::json> update_reports;

 private:
  // Where the shell's pages would come from; nothing listens in the tests.
  std::string base_url_ = std::string(CORE_BASE_URL);
  FakeClock& clock_;
  std::optional<Layout> last_;
};

}  // namespace tolvek::test
