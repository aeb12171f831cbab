// tolvek-core (stand-in): serves the core's HTTP API on the loopback address.
//
// Options (each also read from the environment, since the shell starts its
// core with "--no-browser" only):
//   --port N        TOLVEK_STAND_IN_PORT    port, 47811 by default
//   --script FILE   TOLVEK_STAND_IN_SCRIPT  JSON script, re-read when it changes
//   --record FILE   TOLVEK_STAND_IN_RECORD  every request as one JSON line
//
// Pages: "/" (the main page) and "/overlay/<id>" (a panel's page).
//
// Script keys, all optional: "layout" (the document GET /api/layout answers),
// "vx_force" (the settings document POST /api/vx_force answers, {} by
// default), "update" ({"endpoint": the answer to GET /api/update/shell,
// "go": the answer to the "downloaded" report, "site": an HTTPS update server
// to run beside the core, {"port", "folder", "cert", "key"}), "timeline" (steps that
// replace "layout" or "vx_force" at set times), "language", "quit" ("exit"
// or "ignore") and "answers", a map from
// "METHOD /path" to {"status", "body" or "raw", "delay_ms", "count"} that
// replaces the built-in answer of that route. A bad option or a script that
// cannot be read at the start ends the stand-in with exit code 2; a script
// changed into a bad one later is reported and the last good one kept.
#include <httplib.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "core_script.hpp"
#include "pages.hpp"
#include "report_watch.hpp"
#include "request_record.hpp"
#include "sole_listener.hpp"
#include "update_site.hpp"

namespace {

struct Options {
  int port = 47811;
  std::optional<std::string> script;
  std::optional<std::string> record;
};

std::optional<std::string> from_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// Whole decimal digits within 1..65535, or nothing.
std::optional<int> port_number(const std::string& text) {
  int port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) {
    return std::nullopt;
  }
  return port;
}

// The options, or the reason they cannot be used.
std::variant<Options, std::string> read_options(int argc, char** argv) {
  Options options;
  const auto take_port = [&options](const std::string& text,
                                    const std::string& where) -> std::optional<std::string> {
    const auto port = port_number(text);
    if (!port) return where + " \"" + text + "\" is not a port (1 to 65535)";
    options.port = *port;
    return std::nullopt;
  };
  if (auto port = from_env("TOLVEK_STAND_IN_PORT")) {
    if (auto error = take_port(*port, "TOLVEK_STAND_IN_PORT")) return *error;
  }
  options.script = from_env("TOLVEK_STAND_IN_SCRIPT");
  options.record = from_env("TOLVEK_STAND_IN_RECORD");
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--port" && has_value) {
      if (auto error = take_port(argv[++i], "--port")) return *error;
    } else if (arg == "--script" && has_value) {
      options.script = argv[++i];
    } else if (arg == "--record" && has_value) {
      options.record = argv[++i];
    }
    // Anything else, "--no-browser" among it, is the real core's business.
  }
  return options;
}

void say(const std::string& text) { std::cout << "stand-in core: " << text << std::endl; }

void answer_json(httplib::Response& res, const nlohmann::json& body) {
  res.set_content(body.dump(), "application/json");
}

// Whether the request was a quit that the stand-in follows.
bool built_in_answer(stand_in::CoreScript& script, const httplib::Request& req, httplib::Response& res) {
  const auto body = nlohmann::json::parse(req.body, nullptr, false);
  const std::string route = req.method + " " + req.path;
  if (route == "GET /") {
    res.set_content(stand_in::main_page(), "text/html; charset=utf-8");
  } else if (req.method == "GET" && req.path.starts_with("/overlay/")) {
    if (auto page = stand_in::panel_page(req.path.substr(std::string_view("/overlay/").size()))) {
      res.set_content(*page, "text/html; charset=utf-8");
    } else {
      res.status = 404;
      answer_json(res, {{"error", "no such panel page"}});
    }
  } else if (route == "GET /api/layout") {
    answer_json(res, script.layout());
  } else if (route == "POST /api/layout") {
    answer_json(res, script.post_layout(body));
  } else if (route == "GET /api/language") {
    answer_json(res, {{"language", script.language()}});
  } else if (route == "POST /api/overlays") {
    if (body.is_object() && body.contains("hidden") && body["hidden"].is_boolean()) {
      script.set_overlays_hidden(body["hidden"].get<bool>());
    }
    answer_json(res, nlohmann::json::object());
  } else if (route == "GET /api/update/shell") {
    answer_json(res, script.update_endpoint());
  } else if (route == "POST /api/update") {
    answer_json(res, script.update_answer(body));
  } else if (route == "POST /api/quit") {
    answer_json(res, nlohmann::json::object());
    return script.quit_mode() == stand_in::QuitMode::exit;
  } else if (route == "POST /api/vx_force") {
    answer_json(res, script.vx_force());
  } else if (route == "POST /api/screens" || route == "POST /api/controls" || route == "POST /api/live") {
    answer_json(res, nlohmann::json::object());
  } else {
    res.status = 404;
    answer_json(res, {{"error", "no such route"}});
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Bad options or a bad script are the caller's mistake: say so and end
  // with 2, as command-line programs do.
  const auto read = read_options(argc, argv);
  if (const auto* error = std::get_if<std::string>(&read)) {
    say(*error);
    return 2;
  }
  const Options& options = std::get<Options>(read);
  stand_in::CoreScript script(options.script ? std::optional<std::filesystem::path>(*options.script)
                                             : std::nullopt);
  stand_in::RequestRecord record(options.record ? std::optional<std::filesystem::path>(*options.record)
                                                : std::nullopt);
  if (auto error = script.refresh()) {
    say("script not read: " + *error);
    return 2;
  }
  stand_in::ReportWatch reports;
  std::unique_ptr<stand_in::UpdateSite> site;
  if (auto settings = script.update_site()) {
    auto started = stand_in::UpdateSite::start(*settings, say);
    if (const auto* error = std::get_if<std::string>(&started)) {
      say("update site not started: " + *error);
      return 2;
    }
    site = std::move(std::get<std::unique_ptr<stand_in::UpdateSite>>(started));
    say("update site on https://127.0.0.1:" + std::to_string(settings->value("port", 0)));
  }

  httplib::Server server;
  auto handle = [&](const httplib::Request& req, httplib::Response& res) {
    record.add(req.method, req.path, req.get_header_value("X-Tolvek"), req.get_header_value("Content-Type"),
               req.body);
    if (auto error = script.refresh()) say("script not read: " + *error);
    const std::string route = req.method + " " + req.path;
    // The shell asks these every few hundred milliseconds: keep them out of its log.
    if (route != "GET /api/layout" && route != "POST /api/vx_force") say(route + " " + req.body);
    if (route == "POST /api/vx_force") {
      if (auto shown = reports.take(req.body)) say("vx_force " + *shown);
    }
    bool quit = false;
    if (auto scripted = script.take_answer(route)) {
      std::this_thread::sleep_for(scripted->delay);
      res.status = scripted->status;
      res.set_content(scripted->body, "application/json");
      quit = route == "POST /api/quit" && script.quit_mode() == stand_in::QuitMode::exit;
    } else {
      quit = built_in_answer(script, req, res);
    }
    if (quit) {
      say("quitting");
      server.stop();
    }
  };
  server.Get(".*", handle);
  server.Post(".*", handle);

  stand_in::listen_alone(server);
  if (!server.bind_to_port("127.0.0.1", options.port)) {
    say("cannot listen on 127.0.0.1:" + std::to_string(options.port));
    return 1;
  }
  say("listening on http://127.0.0.1:" + std::to_string(options.port));
  server.listen_after_bind();
  return 0;
}
