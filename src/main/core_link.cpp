/*
 * Decides the tray's language from the core's language answer, parsing it as JSON without
 * exceptions.
 */
#include "main/core_link.hpp"

namespace tolvek {

bool is_spanish(const Result<std::string>& language_answer) {
  if (!language_answer) return false;
  const auto document = nlohmann::json::parse(language_answer.value(), nullptr, false);
  if (document.is_discarded() || !document.is_object()) return false;
  const auto language = document.find("language");
  if (language == document.end() || !language->is_string()) return false;
  // rfind at position 0 tests a prefix: "es-MX" counts, "des" does not.
  return language->get_ref<const std::string&>().rfind("es", 0) == 0;
}

}  // namespace tolvek
