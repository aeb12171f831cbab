#include "core_link/core_link.hpp"

#include "base/json_reader.hpp"

namespace tolvek {

bool is_spanish(const Result<std::string>& language_answer) {
  if (!language_answer) return false;
  // Read like every other answer: nesting, UTF-8 and trailing text checked.
  const auto read = read_json<nlohmann::json>(language_answer.value());
  if (!read.ok()) return false;
  const auto& document = read.value();
  if (!document.is_object()) return false;
  const auto language = document.find("language");
  if (language == document.end() || !language->is_string()) return false;
  return language->get_ref<const std::string&>().rfind("es", 0) == 0;
}

}  // namespace tolvek
