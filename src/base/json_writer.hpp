#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tolvek {

// Writes a request body: compact UTF-8, object members in ascending byte
// order of their names, reals in their shortest round-trip form keeping ".0"
// on whole values (plain decimals from 1e-6 up to 1e21, an exponent beyond),
// non-finite reals as null. Invalid UTF-8 in texts is
// replaced by U+FFFD so writing never fails.
std::string write_json(const nlohmann::json& value);

// `value` rounded to `decimals` (0..9) decimals, halves away from zero, as a
// real; null when `value` is not finite or the rounding overflows. A negative
// value that rounds to zero keeps its sign: -0.0.
nlohmann::json rounded_real(double value, int decimals);

// Appends one JSON string literal, quotes included.
void append_json_string(std::string& out, std::string_view text);

}  // namespace tolvek
