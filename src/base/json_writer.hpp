#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tolvek {

// Writes a request body: compact UTF-8, object members in ascending byte
// order of their names, reals in their shortest round-trip form keeping ".0"
// on whole values, non-finite reals as null. Invalid UTF-8 in texts is
// replaced by U+FFFD so writing never fails.
std::string write_json(const nlohmann::json& value);

// Appends one JSON string literal, quotes included.
void append_json_string(std::string& out, std::string_view text);

}  // namespace tolvek
