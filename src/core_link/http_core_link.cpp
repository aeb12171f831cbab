/*
 * Implements HttpCoreLink by sending each request on its route from routes through core_get or
 * core_post, always against the stored base URL. Posts whose answers are discarded go through
 * posted, which keeps only success or the failure text. The other requests hand back the answer
 * body unparsed for callers to read. Layout requests go to the free functions of layout.cpp.
 */
#include "core_link/core_link.hpp"
#include "core_link/core_request.hpp"

namespace tolvek {

HttpCoreLink::HttpCoreLink(std::string base_url) : base_url_(std::move(base_url)) {}

Result<Unit> HttpCoreLink::posted(const CoreRoute& route, const nlohmann::json& body) {
  auto answer = core_post(route, body, base_url_);
  if (!answer) return Failure{answer.error()};
  return Unit{};
}

Result<Layout> HttpCoreLink::fetch_layout() { return tolvek::fetch_layout(base_url_); }

Result<std::uint64_t> HttpCoreLink::post_layout(const nlohmann::json& body) {
  return tolvek::post_layout(body, base_url_);
}

Result<std::string> HttpCoreLink::language() {
  auto answer = core_get(routes::language, base_url_);
  if (!answer) return Failure{answer.error()};
  return std::move(answer.value().body);
}

Result<Unit> HttpCoreLink::post_overlays(bool hidden) {
  // The braced list builds the object {"hidden": hidden} as the body.
  return posted(routes::overlays, {{"hidden", hidden}});
}

// Sends an empty JSON object, because this POST carries no fields.
Result<Unit> HttpCoreLink::post_quit() { return posted(routes::quit, nlohmann::json::object()); }

Result<Unit> HttpCoreLink::post_screens(const nlohmann::json& body) { return posted(routes::screens, body); }

Result<Unit> HttpCoreLink::post_next_rival() { return posted(routes::live, {{"next", true}}); }

Result<Unit> HttpCoreLink::post_controls(const nlohmann::json& press) {
  return posted(routes::controls, press);
}

Result<std::string> HttpCoreLink::post_vx_force_report(const nlohmann::json& report) {
  // Wraps the report as {"report": report}; the force settings come back as raw text.
  auto answer = core_post(routes::vx_force, {{"report", report}}, base_url_);
  if (!answer) return Failure{answer.error()};
  return std::move(answer.value().body);
}

Result<std::string> HttpCoreLink::fetch_update_endpoint() {
  auto answer = core_get(routes::update_shell, base_url_);
  if (!answer) return Failure{answer.error()};
  return std::move(answer.value().body);
}

Result<Unit> HttpCoreLink::post_update_report(const nlohmann::json& report) {
  return posted(routes::update_report, {{"shell", report}});
}

Result<std::string> HttpCoreLink::post_update_downloaded() {
  const nlohmann::json downloaded = {{"state", "downloaded"}};
  // Same path as post_update_report but on a route marked Read, so this answer's body is waited
  // for and returned.
  auto answer = core_post(routes::update_downloaded, {{"shell", downloaded}}, base_url_);
  if (!answer) return Failure{answer.error()};
  return std::move(answer.value().body);
}

}  // namespace tolvek
