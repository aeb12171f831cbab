/*
 * Implements the core link over HTTP at the stored base address: layout requests go to the shared
 * fetch and post helpers, the others through core_get or core_post, keeping only the error text of
 * a failure.
 */
#include "main/core_link.hpp"
#include "main/core_request.hpp"

namespace tolvek {

HttpCoreLink::HttpCoreLink(std::string base_url) : base_url_(std::move(base_url)) {}

Result<Layout> HttpCoreLink::fetch_layout() { return tolvek::fetch_layout(base_url_); }

Result<std::uint64_t> HttpCoreLink::post_layout(const nlohmann::json& body) {
  return tolvek::post_layout(body, base_url_);
}

Result<std::string> HttpCoreLink::language() {
  auto answer = core_get(routes::language, base_url_);
  if (!answer) return Failure{answer.error()};
  // Only the body is kept; is_spanish parses it.
  return std::move(answer.value().body);
}

Result<Unit> HttpCoreLink::post_overlays(bool hidden) {
  auto answer = core_post(routes::overlays, {{"hidden", hidden}}, base_url_);
  if (!answer) return Failure{answer.error()};
  return Unit{};
}

Result<Unit> HttpCoreLink::post_quit() {
  // The quit request sends an empty JSON object as its body.
  auto answer = core_post(routes::quit, nlohmann::json::object(), base_url_);
  if (!answer) return Failure{answer.error()};
  return Unit{};
}

}  // namespace tolvek
