/*
 * Reads core answers as Layout records through read_answer and performs the GET and POST of
 * /api/layout, passing on the failure text of either the request or the read.
 */
#include "core_link/layout.hpp"

namespace tolvek {

Result<Layout> layout_from_response(const CoreAnswer& answer) { return read_answer<Layout>(answer); }

Result<Layout> fetch_layout(std::string_view base_url) {
  auto answer = core_get(routes::layout_get, base_url);
  if (!answer.ok()) return Failure{answer.error()};
  return layout_from_response(answer.value());
}

Result<std::uint64_t> post_layout(const nlohmann::json& body, std::string_view base_url) {
  auto answer = core_post(routes::layout_post, body, base_url);
  if (!answer.ok()) return Failure{answer.error()};
  auto layout = layout_from_response(answer.value());
  if (!layout.ok()) return Failure{layout.error()};
  // Only the revision is returned.
  return layout.value().revision;
}

}  // namespace tolvek
