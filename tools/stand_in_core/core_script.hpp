// What the stand-in core answers: its layout, language and scripted answers.
// A script file, when given, is read again whenever it changes, so a test can
// change the core's behaviour while the shell runs. Its "timeline" replaces
// the layout and the force-feedback settings at set times after the script
// was read, so panels can come, move and go and the force loop be asked for
// and dropped without anyone editing the file.
#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace stand_in {

// A scripted answer that replaces the built-in one for a route.
struct ScriptedAnswer {
  int status = 200;
  std::string body;
  std::chrono::milliseconds delay{0};
};

// How the stand-in takes POST /api/quit.
enum class QuitMode { exit, ignore };

class CoreScript {
 public:
  explicit CoreScript(std::optional<std::filesystem::path> file);

  // Re-reads the script file when it changed since the last look; answers
  // the reason when it could not be read.
  std::optional<std::string> refresh();

  // The scripted answer for "METHOD /path", if any; one with a "count" is
  // used that many times.
  std::optional<ScriptedAnswer> take_answer(const std::string& route);

  nlohmann::json layout();
  // The settings document POST /api/vx_force answers with.
  nlohmann::json vx_force();
  // GET /api/update/shell: the script's "update" "endpoint".
  nlohmann::json update_endpoint();
  // The answer to one POST /api/update: `Go` from the script's "update" "go"
  // for "downloaded", {} for every other report.
  nlohmann::json update_answer(const nlohmann::json& report);
  // The script's "update" "site": the settings of an HTTPS update server to
  // run beside the core, read at the start only.
  std::optional<nlohmann::json> update_site();
  std::string language();
  QuitMode quit_mode();

  // The core's side of the shell's reports.
  nlohmann::json post_layout(const nlohmann::json& body);
  void set_overlays_hidden(bool hidden);

 private:
  void apply(const nlohmann::json& script);
  // Takes the timeline's steps that are due; the mutex must be held.
  void advance_timeline();

  std::mutex mutex_;
  std::optional<std::filesystem::path> file_;
  std::optional<std::filesystem::file_time_type> seen_write_;
  nlohmann::json layout_;
  nlohmann::json vx_force_ = nlohmann::json::object();
  std::string language_ = "en";
  QuitMode quit_mode_ = QuitMode::exit;
  nlohmann::json answers_ = nlohmann::json::object();
  nlohmann::json update_ = nlohmann::json::object();
  // Steps {"after_ms": N, "layout": {...}, "vx_force": {...}} in time order,
  // either document optional; each step is taken once.
  nlohmann::json timeline_ = nlohmann::json::array();
  std::size_t next_step_ = 0;
  std::chrono::steady_clock::time_point read_at_{};
};

}  // namespace stand_in
