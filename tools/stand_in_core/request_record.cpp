/*
 * Appends one JSON line per request to the configured file, or does nothing when no file was
 * given.
 */
#include "request_record.hpp"

#include <fstream>
#include <nlohmann/json.hpp>

namespace stand_in {

void RequestRecord::add(const std::string& method, const std::string& path, const std::string& x_tolvek,
                        const std::string& content_type, const std::string& body) {
  if (!file_) return;
  nlohmann::json line = {
      {"method", method}, {"path", path}, {"x_tolvek", x_tolvek}, {"content_type", content_type}};
  if (body.empty()) {
    line["body"] = nullptr;
  } else {
    // Parsing runs with exceptions off, so a body that is not JSON is kept as a plain string.
    auto parsed = nlohmann::json::parse(body, nullptr, false);
    line["body"] = parsed.is_discarded() ? nlohmann::json(body) : parsed;
  }
  std::lock_guard lock(mutex_);
  std::ofstream out(*file_, std::ios::app);
  // Reopening for each call under the lock keeps concurrent lines whole. Invalid UTF-8 is replaced
  // instead of throwing.
  out << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

}  // namespace stand_in
