#include "core_script.hpp"

#include <fstream>
#include <sstream>
#include <system_error>

namespace stand_in {
namespace {

// The layout used before any script is read and whenever a script has no "layout" key.
nlohmann::json default_layout() {
  return {{"revision", 1},
          {"panels", nlohmann::json::array()},
          {"overlays", {{"hidden", false}, {"toggles", 0}}},
          {"update", {{"asks", 0}}}};
}

// True only for a JSON integer at least `least`, bound included; a float such as 2.0 or a string
// "5" is rejected.
bool is_count(const nlohmann::json& value, std::int64_t least) {
  return value.is_number_integer() && value.get<std::int64_t>() >= least;
}

// Why the script cannot be used; nothing when every value has its type.
std::optional<std::string> check(const nlohmann::json& script) {
  if (script.contains("language") && !script["language"].is_string()) return "\"language\" is not a text";
  // A non-string "quit" differs from both texts and is rejected as well.
  if (script.contains("quit") && script["quit"] != "exit" && script["quit"] != "ignore") {
    return "\"quit\" is neither \"exit\" nor \"ignore\"";
  }
  if (script.contains("answers")) {
    if (!script["answers"].is_object()) return "\"answers\" is not an object";
    for (const auto& [route, answer] : script["answers"].items()) {
      const std::string where = "answer \"" + route + "\": ";
      if (!answer.is_object()) return where + "not an object";
      if (answer.contains("status") &&
          !(is_count(answer["status"], 100) && answer["status"].get<std::int64_t>() <= 999)) {
        return where + "\"status\" is not a status number";
      }
      if (answer.contains("raw") && !answer["raw"].is_string()) return where + "\"raw\" is not a text";
      if (answer.contains("delay_ms") && !is_count(answer["delay_ms"], 0)) {
        return where + "\"delay_ms\" is not a whole number of milliseconds";
      }
      if (answer.contains("count") && !is_count(answer["count"], 1)) {
        return where + "\"count\" is not a positive whole number";
      }
    }
  }
  if (script.contains("timeline")) {
    if (!script["timeline"].is_array()) return "\"timeline\" is not an array";
    for (const auto& step : script["timeline"]) {
      // Time order is not checked here; advance_timeline stops at the first step not yet due, so a
      // step listed after a later one waits for it.
      if (!step.is_object() || !step.contains("after_ms") || !is_count(step["after_ms"], 0)) {
        return "a \"timeline\" step has no whole \"after_ms\"";
      }
    }
  }
  return std::nullopt;
}

}  // namespace

// Without a file, refresh does nothing and the defaults stay for the whole run.
CoreScript::CoreScript(std::optional<std::filesystem::path> file)
    : file_(std::move(file)), layout_(default_layout()) {}

std::optional<std::string> CoreScript::refresh() {
  std::lock_guard lock(mutex_);
  if (!file_) return std::nullopt;
  std::error_code error;
  // A file that cannot be examined, for example one that does not exist, is reported on every
  // refresh.
  const auto written = std::filesystem::last_write_time(*file_, error);
  if (error) return file_->string() + ": " + error.message();
  // seen_write_ starts empty, so the first refresh always reads the file.
  if (seen_write_ == written) return std::nullopt;
  std::ifstream in(*file_);
  std::stringstream text;
  text << in.rdbuf();
  // With no callback and exceptions turned off, invalid JSON yields a discarded value instead of
  // throwing.
  const auto script = nlohmann::json::parse(text.str(), nullptr, false);
  // A half-written file is read again at the next request.
  if (script.is_discarded() || !script.is_object()) return file_->string() + ": not a JSON object";
  // A bad script is not looked at again until it changes; the last good one stays.
  seen_write_ = written;
  if (auto error = check(script)) return file_->string() + ": " + *error;
  apply(script);
  return std::nullopt;
}

void CoreScript::apply(const nlohmann::json& script) {
  // value() falls back to the default only when the key is missing; check has already made sure
  // any "language" and "quit" present are strings.
  layout_ = script.value("layout", default_layout());
  vx_force_ = script.value("vx_force", nlohmann::json::object());
  language_ = script.value("language", std::string("en"));
  // Any quit text other than "ignore" means exit.
  quit_mode_ = script.value("quit", std::string("exit")) == "ignore" ? QuitMode::ignore : QuitMode::exit;
  answers_ = script.value("answers", nlohmann::json::object());
  update_ = script.value("update", nlohmann::json::object());
  // "update" is not type-checked, so a non-object is replaced by an empty object before its keys
  // are looked up.
  if (!update_.is_object()) update_ = nlohmann::json::object();
  timeline_ = script.value("timeline", nlohmann::json::array());
  // A newly applied script starts its timeline from the first step, timed from this moment.
  next_step_ = 0;
  read_at_ = std::chrono::steady_clock::now();
}

std::optional<ScriptedAnswer> CoreScript::take_answer(const std::string& route) {
  std::lock_guard lock(mutex_);
  if (!answers_.contains(route)) return std::nullopt;
  auto& entry = answers_[route];
  ScriptedAnswer answer;
  // A missing status gives 200; "raw" is sent as written and wins over "body", which is
  // serialised; with neither the body is empty.
  answer.status = entry.value("status", 200);
  if (entry.contains("raw")) {
    answer.body = entry["raw"].get<std::string>();
  } else if (entry.contains("body")) {
    answer.body = entry["body"].dump();
  }
  answer.delay = std::chrono::milliseconds(entry.value("delay_ms", 0));
  if (entry.contains("count")) {
    // A count of 3 leaves 2 after this use; a count of 1 removes the route, so later requests get
    // the built-in answer.
    const int left = entry["count"].get<int>() - 1;
    if (left <= 0) {
      answers_.erase(route);
    } else {
      entry["count"] = left;
    }
  }
  return answer;
}

void CoreScript::advance_timeline() {
  // A step replaces a document once; the shell's posts change it from there.
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - read_at_);
  // With steps at 0 and 500 ms and 300 ms elapsed, the first step is applied and the loop stops at
  // the second until a later call.
  while (next_step_ < timeline_.size()) {
    const auto& step = timeline_[next_step_];
    const bool timed = step.is_object() && step.contains("after_ms") && step["after_ms"].is_number_integer();
    if (!timed || step["after_ms"].get<std::int64_t>() > elapsed.count()) break;
    if (step.contains("layout")) layout_ = step["layout"];
    if (step.contains("vx_force")) vx_force_ = step["vx_force"];
    ++next_step_;
  }
}

nlohmann::json CoreScript::layout() {
  std::lock_guard lock(mutex_);
  advance_timeline();
  return layout_;
}

nlohmann::json CoreScript::vx_force() {
  std::lock_guard lock(mutex_);
  advance_timeline();
  return vx_force_;
}

nlohmann::json CoreScript::update_endpoint() {
  std::lock_guard lock(mutex_);
  // Without a scripted "endpoint" the answer names a URL under the reserved .invalid domain.
  return update_.value("endpoint", nlohmann::json{{"url", "https://updates.invalid/tolvek/latest.json"}});
}

nlohmann::json CoreScript::update_answer(const nlohmann::json& report) {
  std::lock_guard lock(mutex_);
  // Only a report whose "shell" object has "state" "downloaded" gets the scripted "go", by default
  // {"install": false}; any other report gets {}.
  const bool downloaded = report.is_object() && report.contains("shell") && report["shell"].is_object() &&
                          report["shell"].value("state", nlohmann::json()) == "downloaded";
  if (!downloaded) return nlohmann::json::object();
  return update_.value("go", nlohmann::json{{"install", false}});
}

std::optional<nlohmann::json> CoreScript::update_site() {
  std::lock_guard lock(mutex_);
  if (!update_.contains("site")) return std::nullopt;
  return update_["site"];
}

std::string CoreScript::language() {
  std::lock_guard lock(mutex_);
  return language_;
}

QuitMode CoreScript::quit_mode() {
  std::lock_guard lock(mutex_);
  return quit_mode_;
}

nlohmann::json CoreScript::post_layout(const nlohmann::json& body) {
  std::lock_guard lock(mutex_);
  // A body without "panel" leaves the layout, and its revision, untouched.
  if (!body.is_object() || !body.contains("panel") || !layout_.contains("panels")) return layout_;
  for (auto& panel : layout_["panels"]) {
    // Panels are matched by a string "id" equal to body["panel"]; each matching panel takes any of
    // the five keys the body has.
    if (!panel.is_object() || panel.value("id", std::string()) != body["panel"]) continue;
    for (const char* key : {"x", "y", "width", "height", "visible"}) {
      if (body.contains(key)) panel[key] = body[key];
    }
  }
  // The revision goes up by one on each accepted post, even when no panel matched, but only while
  // it is held as an unsigned integer.
  if (layout_["revision"].is_number_unsigned())
    layout_["revision"] = layout_["revision"].get<std::uint64_t>() + 1;
  return layout_;
}

void CoreScript::set_overlays_hidden(bool hidden) {
  std::lock_guard lock(mutex_);
  // A layout without an "overlays" object is left unchanged.
  if (layout_.contains("overlays") && layout_["overlays"].is_object()) layout_["overlays"]["hidden"] = hidden;
}

}  // namespace stand_in
