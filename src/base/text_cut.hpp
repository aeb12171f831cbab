// Cutting outside texts (device names, error messages) to a number of
// characters without splitting one.
#pragma once

#include <cstddef>
#include <string_view>

namespace tolvek {

// The first `max_chars` characters of a UTF-8 text; a byte that does not
// continue a character starts a new one, so a cut never lands inside one.
std::string_view cut_to_chars(std::string_view text, std::size_t max_chars);

}  // namespace tolvek
