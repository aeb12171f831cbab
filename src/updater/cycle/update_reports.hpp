// The shell's reports to the core about its updates, all through
// POST /api/update {"shell": X}, and the core's answer to "downloaded".
#pragma once

#include <string_view>

#include "base/json_reader.hpp"
#include "core_link/core_link.hpp"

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

// Tells the core whether this build carries an updater key; a build without
// one says so in the log too.
void report_updater_key(bool key_present, CoreLink& core);

}  // namespace tolvek
