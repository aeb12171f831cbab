// The shell's reports to the core about its updates, all through
// POST /api/update {"shell": X}, and the core's answer to "downloaded".
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "main/core/core_request.hpp"
#include "base/json_reader.hpp"
#include "base/result.hpp"

namespace tolvek {

// Whether the downloaded installer may run now.
struct Go {
  bool install = false;
};

template <>
struct JsonRecord<Go> {
  static constexpr std::string_view name = "Go";
  static constexpr auto fields = std::tuple{json_optional_field("install", &Go::install)};
};

// POST /api/update with {"shell": report}. Only a caller that reads the
// answer asks for its body. Logs nothing.
Result<CoreAnswer> post_update_status(const nlohmann::json& report, std::string_view base_url,
                                      AnswerUse answer = AnswerUse::Discard);

// Tells the core whether this build carries an updater key; a build without
// one says so in the log too.
void report_updater_key(bool key_present, std::string_view base_url);

}  // namespace tolvek
